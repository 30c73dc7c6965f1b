#pragma once
#include <string>
#include <string_view>

namespace quarvel {

// A cell's text on one line, also when it arrives in pieces: CRLF becomes one
// blank, then every line feed and tab a blank; a lone carriage return stays.
class TCellTextFolder {
public:
    void Append(std::string& to, std::string_view text) {
        for (const char c : text) {
            if (FCr) {
                FCr = false;
                if (c == '\n') {
                    to.push_back(' ');
                    continue;
                }
                to.push_back('\r');
            }
            if (c == '\r') FCr = true;
            else to.push_back(c == '\n' || c == '\t' ? ' ' : c);
        }
    }
    // Writes a carriage return still held at the end.
    void Finish(std::string& to) {
        if (FCr) to.push_back('\r');
        FCr = false;
    }
    // Whether a carriage return is held, to go back to that state.
    bool Holding() const { return FCr; }
    void Restore(bool holding) { FCr = holding; }

    static void AppendWhole(std::string& to, std::string_view text) {
        TCellTextFolder folder;
        folder.Append(to, text);
        folder.Finish(to);
    }

private:
    bool FCr = false;
};

}  // namespace quarvel

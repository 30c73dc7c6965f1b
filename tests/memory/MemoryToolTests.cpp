/*
 * Tests TClaudeMemoryTool's command interface on a SQLite-backed store. Every JSON input goes
 * through Execute, which returns the text shown to the model and sets the isError flag. The
 * fixture seeds four notes, and the command table calls SetUp again before each row so the seed
 * notes hold their original text for every case. Rows may name a path whose stored text is checked
 * afterwards. Further tests cover segment and depth limits, truncation of long views, the
 * character limit counted after line-break normalisation, the tool without a store, both forms of
 * the tool definition, and the line and size helpers.
 */
#include <gtest/gtest.h>

#include "common/JsonWriter.h"
#include "conversation/ClaudeMemoryTool.h"
#include "conversation/SQLiteMemoryStore.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

// Ten lines with no final break; the errors below report "10 lines" and the insert range [0, 10]
// from it.
const std::string kTen = "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10";

// A tool on a real SQLite store, seeded with a few files.
class MemoryTool : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = std::make_unique<TSQLiteMemoryStore>(tmp_.Path() / "archiv.db", "test");
        store->WriteFile("/memories/notes.md", kTen);
        store->WriteFile("/memories/empty.md", "");
        store->WriteFile("/memories/dir/sub.md", "x");
        store->WriteFile("/memories/dup.md", "a\nfoo\nb\nc\nd\ne\nfoo\nf");
        tool_.SetStore(std::move(store));
    }
    // Parses the JSON text first, so rows can pass non-object inputs such as null or an array.
    std::string Run(const std::string& inputJson, bool& isError) {
        return tool_.Execute(Json::parse(inputJson), isError);
    }
    // Reads straight from the store, without the tool's line numbering or headers.
    std::string Text(const std::string& path) { return tool_.Store()->ReadFile(path); }

    fakes::TTempFolder tmp_;
    TClaudeMemoryTool tool_;
};

// When checkPath is set, the stored text at that path must equal checkText after the command. Rows
// use this to show a refused command left a note untouched, or what a successful one stored.
struct TToolCase {
    const char* input;
    std::string result;
    bool isError;
    const char* checkPath = nullptr;  // then its text must be checkText
    const char* checkText = nullptr;
};

std::string Header(const std::string& path) { return "Here's the content of " + path + " with line numbers:\n"; }
// A folder view lists the folder itself first at 4.0K, then each entry with its size from
// FormatMemorySize; the one-byte sub.md shows as 0.0K.
const std::string kDirHeader =
    "Here're the files and directories up to 2 levels deep in /memories/dir, excluding hidden items and "
    "node_modules:\n4.0K\t/memories/dir\n0.0K\t/memories/dir/sub.md";
// One character over and exactly at the 100-character segment limit.
const std::string kSeg101(101, 's');
const std::string kSeg100(100, 's');

// In view_range, lines count from 1, -1 means to the end, and start must be at least 1, at most
// end, and end at most the line count. An empty file rejects any range. Integral floats such as
// 1.0 are accepted, while 1e300, strings and values beyond 64 bits are rejected. A three-element
// array still shows the one-line file.
TEST_F(MemoryTool, CommandTable) {
    // Backslashes, surrounding spaces and trailing slashes are tolerated, but an empty inner
    // segment is not. The prefix is case-sensitive, and segments starting with a dot or holding
    // "%", "?" or a tab are refused. The path is checked before the command name, so "edit" on
    // /etc reports the path.
    const TToolCase cases[] = {
        // view
        {R"({"command":"view","path":"/memories/notes.md","view_range":[5,-1]})",
         Header("/memories/notes.md") +
             "     5\tline 5\n     6\tline 6\n     7\tline 7\n     8\tline 8\n     9\tline 9\n    10\tline 10",
         false},
        {R"({"command":"view","path":"/memories/notes.md","view_range":[2,3]})",
         Header("/memories/notes.md") + "     2\tline 2\n     3\tline 3", false},
        {R"({"command":"view","path":"/memories/notes.md","view_range":[0,3]})",
         "Error: Invalid `view_range`: [0, 3]. The file has 10 lines.", true},
        {R"({"command":"view","path":"/memories/notes.md","view_range":[11,11]})",
         "Error: Invalid `view_range`: [11, 11]. The file has 10 lines.", true},
        {R"({"command":"view","path":"/memories/notes.md","view_range":[4,3]})",
         "Error: Invalid `view_range`: [4, 3]. The file has 10 lines.", true},
        {R"({"command":"view","path":"/memories/notes.md","view_range":[1,11]})",
         "Error: Invalid `view_range`: [1, 11]. The file has 10 lines.", true},
        {R"({"command":"view","path":"/memories/empty.md","view_range":[1,-1]})",
         "Error: Invalid `view_range`: [1, -1]. The file has 0 lines.", true},
        {R"({"command":"view","path":"/memories/empty.md"})", Header("/memories/empty.md"), false},
        {R"({"command":"view","path":"/memories/dir/sub.md","view_range":[1,2,3]})",
         Header("/memories/dir/sub.md") + "     1\tx", false},
        {R"({"command":"view","path":"/memories/dir/sub.md","view_range":"1-2"})",
         "Error: `view_range` must be an array of two integers", true},
        {R"({"command":"view","path":"/memories/dir/sub.md","view_range":[1.0,1e300]})",
         "Error: `view_range` must be an array of two integers", true},
        // Beyond 64 bits: never wrapped round to -1 ("to the end").
        {R"({"command":"view","path":"/memories/notes.md","view_range":[1,18446744073709551615]})",
         "Error: `view_range` must be an array of two integers", true},
        {R"({"command":"view","path":"/memories/dir/sub.md","view_range":[1.0,-1]})",
         Header("/memories/dir/sub.md") + "     1\tx", false},
        {R"({"command":"view","path":"/memories/dir"})", kDirHeader, false},
        {R"({"command":"view","path":"\\memories\\dir\\"})", kDirHeader, false},
        {R"({"command":"view","path":"  /memories/dir//  "})", kDirHeader, false},
        {R"({"command":"view","path":"/memories/fehlt.md"})",
         "The path /memories/fehlt.md does not exist. Please provide a valid path.", true},
        // paths
        {R"({"command":"view","path":"/memories/../etc/passwd"})",
         "Error: invalid path segment \"..\" in /memories/../etc/passwd", true},
        {R"({"command":"view","path":"/Memories/notes.md"})",
         "Error: path must be within the /memories directory: /Memories/notes.md", true},
        {R"({"command":"view","path":"/memoriesx"})", "Error: path must be within the /memories directory: /memoriesx",
         true},
        {R"({"command":"view"})", "Error: path must be within the /memories directory: ", true},
        {R"({"command":"view","path":"/memories/a//b"})", "Error: invalid path segment \"\" in /memories/a//b", true},
        {R"({"command":"view","path":"/memories/.git"})", "Error: invalid path segment \".git\" in /memories/.git",
         true},
        {R"({"command":"view","path":"/memories/100%"})", "Error: invalid path segment \"100%\" in /memories/100%",
         true},
        {R"({"command":"view","path":"/memories/a?b"})", "Error: invalid character in path: /memories/a?b", true},
        {R"({"command":"view","path":"/memories/a\tb"})", "Error: invalid character in path: /memories/a\tb", true},
        // create
        {R"({"command":"create","path":"/memories/notes.md","file_text":"neu\r\nzwei\n"})",
         "File created successfully at: /memories/notes.md", false, "/memories/notes.md", "neu\nzwei"},
        {R"({"command":"create","path":"/memories/a/b/c.md"})", "File created successfully at: /memories/a/b/c.md",
         false, "/memories/a/b/c.md", ""},
        {R"({"command":"create","path":"/memories/","file_text":"x"})", "Error: /memories is a directory", true},
        {R"({"command":"create","path":"/memories/dir","file_text":"x"})", "Error: /memories/dir is a directory",
         true},
        {R"({"command":"create","path":"/memories/notes.md/x.md","file_text":"x"})",
         "Error: /memories/notes.md is a file and cannot hold /memories/notes.md/x.md", true, "/memories/notes.md",
         kTen.c_str()},
        // str_replace
        {R"({"command":"str_replace","path":"/memories/notes.md","old_str":"line 2","new_str":"zwei"})",
         "The memory file has been edited.\nHere's a snippet of /memories/notes.md with line numbers:\n"
         "     1\tline 1\n     2\tzwei\n     3\tline 3\n     4\tline 4\n     5\tline 5",
         false},
        {R"({"command":"str_replace","path":"/memories/notes.md","old_str":"line 6\r\nline 7","new_str":"A\nB\nC"})",
         "The memory file has been edited.\nHere's a snippet of /memories/notes.md with line numbers:\n"
         "     3\tline 3\n     4\tline 4\n     5\tline 5\n     6\tA\n     7\tB\n     8\tC\n     9\tline 8\n"
         "    10\tline 9\n    11\tline 10",
         false},
        {R"({"command":"str_replace","path":"/memories/notes.md","old_str":"line 10"})",
         "The memory file has been edited.\nHere's a snippet of /memories/notes.md with line numbers:\n"
         "     7\tline 7\n     8\tline 8\n     9\tline 9",
         false},
        {R"({"command":"str_replace","path":"/memories/dup.md","old_str":"foo","new_str":"bar"})",
         "No replacement was performed. Multiple occurrences of old_str `foo` in lines: 2, 7. Please ensure it is "
         "unique",
         true, "/memories/dup.md", "a\nfoo\nb\nc\nd\ne\nfoo\nf"},
        {R"({"command":"str_replace","path":"/memories/notes.md","old_str":"nix","new_str":"y"})",
         "No replacement was performed, old_str `nix` did not appear verbatim in /memories/notes.md.", true},
        {R"({"command":"str_replace","path":"/memories/notes.md","old_str":"","new_str":"y"})",
         "Error: old_str must not be empty", true},
        {R"({"command":"str_replace","path":"/memories/fehlt.md","old_str":"a","new_str":"y"})",
         "Error: The path /memories/fehlt.md does not exist. Please provide a valid path.", true},
        // insert
        {R"({"command":"insert","path":"/memories/dir/sub.md","insert_line":0,"insert_text":"vorn\n"})",
         "The file /memories/dir/sub.md has been edited.", false, "/memories/dir/sub.md", "vorn\nx"},
        {R"({"command":"insert","path":"/memories/dir/sub.md","insert_line":1,"insert_text":"h1\r\n\r\nh2"})",
         "The file /memories/dir/sub.md has been edited.", false, "/memories/dir/sub.md", "x\nh1\n\nh2"},
        {R"({"command":"insert","path":"/memories/empty.md","insert_line":0,"insert_text":"erste"})",
         "The file /memories/empty.md has been edited.", false, "/memories/empty.md", "erste"},
        {R"({"command":"insert","path":"/memories/dir/sub.md","insert_line":1,"insert_text":""})",
         "The file /memories/dir/sub.md has been edited.", false, "/memories/dir/sub.md", "x"},
        {R"({"command":"insert","path":"/memories/notes.md","insert_line":11,"insert_text":"y"})",
         "Error: Invalid `insert_line` parameter: 11. It should be within the range of lines of the file: [0, 10]",
         true},
        {R"({"command":"insert","path":"/memories/notes.md","insert_text":"y"})",
         "Error: Invalid `insert_line` parameter: -1. It should be within the range of lines of the file: [0, 10]",
         true},
        {R"({"command":"insert","path":"/memories/fehlt.md","insert_line":0,"insert_text":"y"})",
         "Error: The path /memories/fehlt.md does not exist", true},
        // delete
        {R"({"command":"delete","path":"/memories"})", "Error: cannot delete the /memories directory itself", true},
        {R"({"command":"delete","path":"/memories/dir"})", "Successfully deleted /memories/dir", false},
        {R"({"command":"delete","path":"/memories/notes.md"})", "Successfully deleted /memories/notes.md", false},
        {R"({"command":"delete","path":"/memories/fehlt.md"})", "Error: The path /memories/fehlt.md does not exist",
         true},
        // rename
        {R"({"command":"rename","old_path":"/memories/notes.md","new_path":"/memories/alt/notes.md"})",
         "Successfully renamed /memories/notes.md to /memories/alt/notes.md", false, "/memories/alt/notes.md",
         kTen.c_str()},
        {R"({"command":"rename","old_path":"/memories/dir","new_path":"/memories/ordner"})",
         "Successfully renamed /memories/dir to /memories/ordner", false, "/memories/ordner/sub.md", "x"},
        {R"({"command":"rename","old_path":"/memories/notes.md","new_path":"/memories/dup.md"})",
         "Error: The destination /memories/dup.md already exists", true, "/memories/dup.md",
         "a\nfoo\nb\nc\nd\ne\nfoo\nf"},
        {R"({"command":"rename","old_path":"/memories/fehlt.md","new_path":"/memories/neu.md"})",
         "Error: The path /memories/fehlt.md does not exist", true},
        {R"({"command":"rename","old_path":"/memories","new_path":"/memories/x"})",
         "Error: cannot rename the /memories directory itself", true},
        {R"({"command":"rename","old_path":"/memories/notes.md","new_path":"/memories/"})",
         "Error: cannot rename the /memories directory itself", true},
        {R"({"command":"rename","old_path":"/tmp/x","new_path":"/memories/.y"})",
         "Error: path must be within the /memories directory: /tmp/x", true},
        {R"({"command":"rename","old_path":"/memories/notes.md","new_path":"/memories/.y"})",
         "Error: invalid path segment \".y\" in /memories/.y", true},
        {R"({"command":"rename","old_path":"/memories/dir","new_path":"/memories/dir/tiefer"})",
         "Error: cannot move /memories/dir into itself", true, "/memories/dir/sub.md", "x"},
        // others
        {R"({"command":"edit","path":"/memories/notes.md"})", "Error: unknown command edit", true},
        {R"({"command":"edit","path":"/etc"})", "Error: path must be within the /memories directory: /etc", true},
        {R"(null)", "Error: missing input", true},
        {R"([1,2])", "Error: missing input", true},
    };
    // Each row starts from freshly rewritten seed notes, so deletes and renames in earlier rows
    // cannot change later expectations.
    for (const TToolCase& c : cases) {
        SetUp();
        // isError starts as the opposite of the expected value, so a command that never sets the
        // flag fails the check.
        bool isError = !c.isError;
        EXPECT_EQ(Run(c.input, isError), c.result) << c.input;
        EXPECT_EQ(isError, c.isError) << c.input;
        if (c.checkPath) {
            EXPECT_EQ(Text(c.checkPath), c.checkText) << c.input;
        }
    }
}

// A segment of exactly 100 characters is accepted; one more is refused with the segment named.
TEST_F(MemoryTool, SegmentLengthLimit) {
    bool isError = false;
    EXPECT_EQ(Run(R"({"command":"create","path":"/memories/)" + kSeg100 + R"(","file_text":"x"})", isError),
              "File created successfully at: /memories/" + kSeg100);
    EXPECT_FALSE(isError);
    EXPECT_EQ(Run(R"({"command":"create","path":"/memories/)" + kSeg101 + R"(","file_text":"x"})", isError),
              "Error: invalid path segment \"" + kSeg101 + "\" in /memories/" + kSeg101);
    EXPECT_TRUE(isError);
    // 100 characters, counted in UTF-16 units, not bytes
    const std::string umlauts = [] { std::string s; for (int i = 0; i < 100; ++i) s += "ä"; return s; }();
    EXPECT_EQ(Run(R"({"command":"create","path":"/memories/)" + umlauts + R"("})", isError),
              "File created successfully at: /memories/" + umlauts);
    // and at most 255 bytes, what a file system takes as one name
    const std::string wide = [] { std::string s; for (int i = 0; i < 86; ++i) s += "日"; return s; }();
    EXPECT_EQ(Run(R"({"command":"create","path":"/memories/)" + wide + R"("})", isError),
              "Error: invalid path segment \"" + wide + "\" in /memories/" + wide);
    EXPECT_TRUE(isError);
    // Dropping the first three bytes removes one character, leaving 85 characters and 255 bytes,
    // which is accepted.
    EXPECT_EQ(Run(R"({"command":"create","path":"/memories/)" + wide.substr(3) + R"("})", isError),
              "File created successfully at: /memories/" + wide.substr(3));
    EXPECT_FALSE(isError);
}

TEST_F(MemoryTool, PathDepthLimit) {
    std::string path = "/memories";
    // Sixteen segments below /memories, the last one being the file, are the most allowed;
    // appending /x.md makes seventeen.
    for (int i = 0; i < 16; ++i) path += "/d";
    bool isError = false;
    EXPECT_EQ(Run(R"({"command":"create","path":")" + path + R"(","file_text":"x"})", isError),
              "File created successfully at: " + path);
    EXPECT_FALSE(isError);
    EXPECT_EQ(Run(R"({"command":"create","path":")" + path + R"(/x.md","file_text":"x"})", isError),
              "Error: path is nested too deeply (at most 16 levels below /memories): " + path + "/x.md");
    EXPECT_TRUE(isError);
    // The rename source is valid; only new_path breaks the depth limit.
    EXPECT_EQ(Run(R"({"command":"rename","old_path":"/memories/notes.md","new_path":")" + path + R"(/x.md"})", isError),
              "Error: path is nested too deeply (at most 16 levels below /memories): " + path + "/x.md");
    EXPECT_TRUE(isError);
}

TEST_F(MemoryTool, ViewOfALongFileIsCut) {
    std::string text;
    // Line i holds 30 copies of the letter 'a' + i % 26, so each line differs from its neighbours.
    for (int i = 1; i <= 1000; ++i) text += std::string(30, static_cast<char>('a' + i % 26)) + "\n";
    tool_.Store()->WriteFile("/memories/lang.md", text);
    bool isError = true;
    const std::string out = Run(R"({"command":"view","path":"/memories/lang.md"})", isError);
    EXPECT_FALSE(isError);
    EXPECT_NE(out.find("\n   421\t"), std::string::npos);
    EXPECT_EQ(out.find("\n   422\t"), std::string::npos);
    EXPECT_TRUE(out.ends_with(std::string(30, static_cast<char>('a' + 421 % 26)) +
                              "\n... (output truncated after line 421 of 1000; use view_range to read the rest)"));
    // With a range nothing is cut.
    const std::string all = Run(R"({"command":"view","path":"/memories/lang.md","view_range":[1,-1]})", isError);
    EXPECT_NE(all.find("\n  1000\t"), std::string::npos);
    EXPECT_EQ(all.find("truncated"), std::string::npos);
}

TEST_F(MemoryTool, SizeLimitCountsTextAfterLineBreakNormalisation) {
    bool isError = false;
    std::string crlf;
    for (int i = 0; i < 70000; ++i) crlf += "ab\r\n";  // 280000 raw, 210000 with LF
    Json input = {{"command", "create"}, {"path", "/memories/gross.md"}, {"file_text", crlf}};
    EXPECT_EQ(tool_.Execute(input, isError),
              "Error: file_text exceeds the limit of 200000 characters; split the content across several files.");
    EXPECT_TRUE(isError);
    EXPECT_FALSE(tool_.Store()->FileExists("/memories/gross.md"));
    std::string fits;
    for (int i = 0; i < 66666; ++i) fits += "ab\r\n";  // 266664 raw, 199998 with LF
    input["file_text"] = fits;
    EXPECT_EQ(tool_.Execute(input, isError), "File created successfully at: /memories/gross.md");
    EXPECT_FALSE(isError);
    // The stored note is 66666 lines of "ab" joined by LF, 199997 characters. Inserting "xyz" plus
    // its line break gives 200001, over the limit.
    input = {{"command", "insert"}, {"path", "/memories/gross.md"}, {"insert_line", 0}, {"insert_text", "xyz"}};
    EXPECT_EQ(tool_.Execute(input, isError), "Error: the file would exceed the limit of 200000 characters.");
    input = {{"command", "str_replace"}, {"path", "/memories/gross.md"}, {"old_str", "ab\nab\nab"},
             {"new_str", "abcd"}};
    EXPECT_EQ(tool_.Execute(input, isError), "No replacement was performed. Multiple occurrences of old_str `ab\nab\nab` in lines: " + [] {
        std::string s;
        for (int line = 1; line <= 66666 - 2; line += 3) s += (s.empty() ? "" : ", ") + std::to_string(line);
        return s;
    }() + ". Please ensure it is unique");
    // After the refused insert and replace, the note is still 66666 × 3 − 1 characters.
    EXPECT_EQ(Text("/memories/gross.md").size(), 199997u);
}

TEST(MemoryToolWithoutStore, AnswersWithTheGermanHint) {
    TClaudeMemoryTool tool;
    // With no store set, Available is false and every command returns the fixed German message as
    // an error.
    EXPECT_FALSE(tool.Available());
    bool isError = false;
    EXPECT_EQ(tool.Execute(Json::parse(R"({"command":"view","path":"/memories"})"), isError),
              "Error: Es ist kein Gedächtnisspeicher zugeordnet (keine Datenbankverbindung).");
    EXPECT_TRUE(isError);
}

TEST(MemoryToolDefinition, BothForms) {
    // The built-in form has only type and name, with no schema.
    EXPECT_EQ(JsonToText(TClaudeMemoryTool::ToolDefinition(true)), R"({"type":"memory_20250818","name":"memory"})");
    const Json custom = TClaudeMemoryTool::ToolDefinition(false);
    std::vector<std::string> keys;
    for (const auto& [k, v] : custom.items()) keys.push_back(k);
    // Key order is compared, so the custom definition keeps its fields in insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "input_schema"}));
    std::vector<std::string> properties;
    for (const auto& [k, v] : custom["input_schema"]["properties"].items()) properties.push_back(k);
    EXPECT_EQ(properties, (std::vector<std::string>{"command", "path", "file_text", "old_str", "new_str",
                                                    "insert_line", "insert_text", "old_path", "new_path",
                                                    "view_range"}));
    EXPECT_EQ(JsonToText(custom["input_schema"]["properties"]["command"]),
              R"({"type":"string","description":"Auszuf\u00FChrendes Kommando.","enum":["view","create","str_replace","insert","delete","rename"]})");
    EXPECT_EQ(custom["input_schema"]["properties"]["insert_line"]["type"], "integer");
    // Only command is required; the other fields are checked per command inside Execute.
    EXPECT_EQ(JsonToText(custom["input_schema"]["required"]), R"(["command"])");
    EXPECT_TRUE(custom["description"].get<std::string>().starts_with("Dein Gedächtnis: Dateien unterhalb"));
}

TEST(MemoryLines, Helpers) {
    // Splitting removes CRs and one final break. "" gives no lines, "\n" gives one empty line, and
    // "a\n\n" keeps one empty line after "a".
    EXPECT_TRUE(SplitMemoryLines("").empty());
    EXPECT_EQ(SplitMemoryLines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitMemoryLines("\n"), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitMemoryLines("a\n\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(JoinMemoryLines({"a", "", "b"}), "a\n\nb");
    EXPECT_EQ(NumberMemoryLines({"a", "b", "c"}, 1, 2, 2), "     2\tb\n     3\tc");
    // Numbers wider than six digits are printed in full before the tab, not cut.
    EXPECT_EQ(NumberMemoryLines({"a"}, 0, 1, 1234567), "1234567\ta");
    const struct {
        std::int64_t size;
        const char* text;
    } sizes[] = {{0, "0.0K"},          {1, "0.0K"},        {51, "0.0K"},           {52, "0.1K"},
                 {4096, "4.0K"},       {1536, "1.5K"},     {1048575, "1024.0K"},   {1048576, "1.0M"},
                 {5 * 1048576 + 104858, "5.1M"}, {3 * 1073741824LL, "3072.0M"}};
    // Sizes under 1048576 show in K with one decimal, rounded. 51/1024 ≈ 0.0498 gives 0.0K, while
    // 52/1024 ≈ 0.0508 gives 0.1K, and 1048575 still shows 1024.0K. From 1048576 on the unit is M,
    // with no larger unit: 3 × 1073741824 shows 3072.0M.
    for (const auto& s : sizes) EXPECT_EQ(FormatMemorySize(s.size), s.text) << s.size;
}

}  // namespace

/*
 * Builds the German text pieces of a consent question: a joined item list, a shortened value and
 * the title of a rich-text write.
 */
#include "host/AssistantConfirm.h"

#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

std::string AssociationItemsText(const Json* value) {
    std::string out;
    if (value && value->is_array()) {
        // With a single element the main mark would tell nothing, so it is added only for two or
        // more.
        const bool markMain = value->size() > 1;
        for (const Json& item : *value) {
            if (!item.is_object()) continue;
            // The separator goes in only once out holds text, so an object with neither name nor
            // mark adds nothing.
            if (!out.empty()) out += "; ";
            const auto name = item.find("display_name");
            if (name != item.end() && !name->is_null())
                out += name->is_string() ? name->get<std::string>() : JsonToText(*name);
            const auto main = item.find("haupteintrag");
            if (markMain && main != item.end() && main->is_boolean() && main->get<bool>()) out += " (Haupteintrag)";
        }
    }
    // Null, a non-array, or items that gave no text all read as "(keine)".
    return out.empty() ? "(keine)" : out;
}

std::string ShortText(std::string_view text) {
    constexpr std::size_t kMax = 400;
    const std::string_view trimmed = TrimmedView(text);
    if (trimmed.empty()) return "(leer)";
    if (Utf16Length(trimmed) <= kMax) return std::string(trimmed);
    return std::string(Utf16Cut(trimmed, kMax)) + " ...";
}

std::string RichTextModeText(std::string_view mode) {
    if (SameTextAscii(mode, "append")) return "Text anhängen";
    if (SameTextAscii(mode, "prepend")) return "Text voranstellen";
    // Any other mode, empty or unknown included, reads as replace.
    return "Text ersetzen";
}

}  // namespace quarvel

#pragma once
#include <memory>
#include <string>

namespace quarvel {

// The system's voice typing, as the composer and the settings page use it:
// started by a key combination into the focused field, set up in the system's
// own settings pages.
class IDictation {
public:
    virtual ~IDictation() = default;
    // Whether this system types spoken text into the focused field at all.
    virtual bool Available() const = 0;
    // The status line's text at start-up; empty when there is nothing to say.
    virtual std::string StartStatus() const = 0;
    // Whether the system has the speech settings pages the settings page offers.
    virtual bool HasSettingsPages() const = 0;
    // Sends the combination that starts voice typing into the focused control;
    // false with the system's reason when it could not be sent.
    virtual bool SendStartKeys(std::string& error) = 0;
    // Opens one of the system's settings pages by its address.
    virtual bool OpenSettings(const std::string& uri) = 0;
};

// The dictation of the system the program runs on. On Linux there is no voice
// typing that writes into the field, so nothing is offered.
std::unique_ptr<IDictation> SystemDictation();

}  // namespace quarvel

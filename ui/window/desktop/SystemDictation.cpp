/*
 * Supplies a dictation that offers nothing: every query answers no, the start status explains why
 * in German, and a start fails with a short German reason.
 */
#include "ui/window/desktop/Dictation.h"

namespace quarvel {

namespace {

class TNoDictation : public IDictation {
public:
    bool Available() const override { return false; }
    std::string StartStatus() const override {
        return "Die Spracheingabe steht unter Linux nicht zur Verfügung: kein Dienst des Systems schreibt gesprochenen "
               "Text in das Befehlsfeld.";
    }
    bool HasSettingsPages() const override { return false; }
    bool SendStartKeys(std::string& error) override {
        error = "keine Spracheingabe auf diesem System";
        return false;
    }
    bool OpenSettings(const std::string&) override { return false; }
};

}  // namespace

// A fresh object on each call; it holds no state.
std::unique_ptr<IDictation> SystemDictation() { return std::make_unique<TNoDictation>(); }

}  // namespace quarvel

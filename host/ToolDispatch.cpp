#include "host/unitAssistantTools.h"

namespace quarvel {

// Until the host bridge is in, only the knowledge base answers.
std::string TAssistantTools::Dispatch(const std::string& name, const Json* input, bool& known) {
    known = true;
    if (name == "fachwissen") return ToolFachwissen(input);
    known = false;
    return {};
}

}  // namespace quarvel

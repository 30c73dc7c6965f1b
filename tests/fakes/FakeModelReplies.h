#pragma once
#include "tests/fakes/FakeModelEndpoint.h"

namespace quarvel::fakes {

// What the fake model program answers when nobody scripted a reply: enough of a
// model to try the window by hand. It describes what the request carried (text,
// pictures, documents, offered tools); a line "#tool <name> <json input>" in the
// user's text makes it call that tool, and a tool result is answered by quoting it.
TScriptedReply AnswerLikeAModel(const TRecordedRequest& request);

}  // namespace quarvel::fakes

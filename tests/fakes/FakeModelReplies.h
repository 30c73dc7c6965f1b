#pragma once
#include "tests/fakes/FakeModelEndpoint.h"

namespace quarvel::fakes {

// What the fake model program answers when nobody scripted a reply: enough of a
// model to try the window by hand. It describes what the request carried (text,
// pictures, PDF and text documents, offered tools); a line "#tool <name> <json
// input>" in the user's text makes it call that tool, and a tool result is
// answered by quoting it.
TScriptedReply AnswerLikeAModel(const TRecordedRequest& request);

// Queues the replies of a script: a JSON array whose entries are whole
// Messages answers (sent with status 200), or {"status": N, "body": {...}} for
// a provider's refusal with that status. Anything else is an error naming the entry.
void QueueScript(TFakeModelEndpoint& model, const Json& replies);

}  // namespace quarvel::fakes

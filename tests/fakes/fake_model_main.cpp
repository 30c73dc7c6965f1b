// The scripted model endpoint as a program of its own, so the desktop program
// can be tried by hand without a provider: prints the variables that point the
// program at it and answers until killed. "--script FILE" queues the replies of
// a JSON array before it answers on its own: whole Messages answers, or
// {"status": 400, "body": {...}} for a refusal of the provider.
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/TextFile.h"
#include "tests/fakes/FakeModelEndpoint.h"
#include "tests/fakes/FakeModelReplies.h"
#include "tests/fakes/FakeProgram.h"

using namespace quarvel::fakes;

int main(int argc, char** argv) {
    const int port = std::atoi(OptionValue(argc, argv, "--port").c_str());
    const std::string script = OptionValue(argc, argv, "--script");
    return ServeUntilStopped([&](const std::function<void()>& waitForStop) {
        TFakeModelEndpoint model("", port);
        if (!script.empty()) {
            try {
                QueueScript(model, quarvel::Json::parse(quarvel::ReadTextFile(script), nullptr, false));
            } catch (const std::exception& e) {
                throw std::runtime_error(script + ": " + e.what());
            }
        }
        model.SetResponder(AnswerLikeAModel);
        std::cout << model.BaseUrl() << std::endl;
        std::cerr << "Test-Modell läuft. Für quarvel3 setzen:\n"
                  << "  export QUARVEL_ANTHROPIC_BASE_URL=" << model.BaseUrl() << "\n"
                  << "  export ANTHROPIC_API_KEY=test\n"
                  << "Eine Zeile \"#tool <name> {json}\" in der Anfrage ruft ein Werkzeug auf." << std::endl;
        waitForStop();
    });
}

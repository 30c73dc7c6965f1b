#pragma once
#include <functional>
#include <string>

namespace quarvel::fakes {

// What the fake programs share: "--name value" options, and a life until Ctrl+C
// or kill. `serve` starts the servers, prints how to reach them and calls
// `waitForStop`; an exception ends the program with its message and exit code 1.
std::string OptionValue(int argc, char** argv, const std::string& name);
int ServeUntilStopped(const std::function<void(const std::function<void()>& waitForStop)>& serve);

}  // namespace quarvel::fakes

#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/KYBridge.h"
#include "host/AssistantTools.h"
#include "tests/fakes/FakeWorker.h"
#include "tests/tools/ToolsTestSupport.h"

namespace quarvel::testing {

// The tool layer on a real bridge, signed in to the fake worker over HTTP, with
// recorded consent questions and log lines.
struct TToolsHostRig {
    fakes::TFakeWorker Worker;
    TKYBridge Bridge;
    TAssistantTools Tools{&Bridge, ToolsData("Wissen")};
    std::vector<TAssistantConfirmInfo> Asked;
    bool Answer = true;
    std::vector<std::string> Log;

    TToolsHostRig() {
        Bridge.Connect(Worker.BaseUrl(), "", fakes::TFakeWorker::kUser, fakes::TFakeWorker::kPassword, "");
        Tools.OnConfirmEx = [this](TAssistantTools*, const TAssistantConfirmInfo& info) {
            Asked.push_back(info);
            return Answer;
        };
        Tools.OnLog = [this](TAssistantTools*, const std::string& m) { Log.push_back(m); };
        Worker.ClearRequests();
    }

    std::string Run(const std::string& name, const Json& input, bool& isError) {
        return Tools.Execute(name, input.is_null() ? nullptr : &input, isError);
    }
    std::string Run(const std::string& name, const Json& input) {
        bool isError = false;
        std::string result = Run(name, input, isError);
        EXPECT_FALSE(isError) << name << ": " << result;
        return result;
    }
    std::string Oid(const std::string& cls, const std::string& displayName) {
        return Worker.Data().OidOf(cls, displayName);
    }

    // Requests that change data: every POST on an object or a function, except
    // the previews, which only ask what would change.
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const auto& r : Worker.Requests()) {
            if (r.Method != "POST") continue;
            const bool onObject = r.Target.find("/api/v1/objects/") != std::string::npos ||
                                  r.Target.find("/functions/") != std::string::npos;
            const Json body = r.BodyJson();
            const bool preview = body.is_object() && body.value("preview", false);
            if (onObject && !preview) out.push_back(r.Target);
        }
        return out;
    }
};

}  // namespace quarvel::testing

#pragma once
#include <gtest/gtest.h>

#include "host/KYBridge.h"
#include "tests/fakes/FakeWorker.h"

namespace quarvel::testing {

// A bridge connected to a fresh fake worker, with its log lines collected.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.SetOnLog([this](TKYBridge&, const std::string& line) { log.push_back(line); });
        bridge.Connect(worker.BaseUrl(), "", fakes::TFakeWorker::kUser, fakes::TFakeWorker::kPassword, "");
        worker.ClearRequests();
        log.clear();
    }
    std::string Oid(const std::string& cls, const std::string& displayName) {
        return worker.Data().OidOf(cls, displayName);
    }
    fakes::TRecordedRequest Last() const { return worker.LastRequest(); }
    // The message of the EKYBridge that f raises ("" and a test failure when none).
    template <class F>
    std::string BridgeError(F&& f) {
        try {
            f();
        } catch (const EKYBridge& e) {
            return e.what();
        }
        ADD_FAILURE() << "no EKYBridge";
        return {};
    }

    // Declared in this order: the bridge logs out (and logs) while it is destroyed.
    std::vector<std::string> log;
    fakes::TFakeWorker worker;
    TKYBridge bridge;
};

}  // namespace quarvel::testing

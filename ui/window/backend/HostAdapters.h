/*
 * Declares the concrete backend the window runs on: a connection that owns the host bridge, a tool
 * layer over that bridge, a services file in the settings folder, and the factory for the secret
 * codec. The tool layer keeps a reference to a bridge it does not own, so a bridge taken from the
 * connection's Bridge() must outlive the layer. Apart from that, the members forward straight to
 * the host objects.
 */
#pragma once
#include <filesystem>

#include <memory>

#include "host/AssistantTools.h"
#include "host/KYBridge.h"
#include "platform/SecretCodec.h"
#include "ui/window/backend/WindowBackend.h"

namespace quarvel {

// The host bridge behind the window's connection interface.
class TKYBridgeConnection : public IHostConnection {
public:
    TKYBridge& Bridge() { return FBridge; }
    void Connect(const std::string& url, const std::string& apiKey, const std::string& user,
                 const std::string& password, const std::string& serviceName) override;
    void Disconnect() override { FBridge.Disconnect(); }
    bool Connected() const override { return FBridge.Connected(); }
    std::string DatabaseName() const override { return FBridge.DatabaseName(); }
    std::string UserName() const override { return FBridge.UserName(); }
    std::string UserFirstName() const override { return FBridge.UserFirstName(); }
    std::string ServerVersion() const override { return FBridge.ServerVersion(); }
    std::string WorkerVersion() const override { return FBridge.WorkerVersion(); }
    std::string ServiceURL() const override { return FBridge.ServiceURL(); }
    // The limits stay on the bridge's client for every later request until they are set again.
    void SetShortTimeouts(int ms) override {
        // Idle limits alone let a worker that trickles bytes hold up closing.
        FBridge.Client().SetTimeoutMs(ms);
        FBridge.Client().SetTotalTimeoutMs(ms);
    }
    void DisconnectWithin(int ms) override;
    void SetOnLog(std::function<void(const std::string& line)> handler) override;
    // The pointer is to the client inside the owned bridge and is valid only while this connection
    // lives.
    TRestClient* RestClient() override { return &FBridge.Client(); }

private:
    // The bridge is held by value, so the connection owns it; Bridge() hands out a reference to
    // this one object.
    TKYBridge FBridge;
};

// The tool layer on the bridge (which it holds without owning).
class TAssistantToolsLayer : public IToolLayer {
public:
    // The bridge must outlive the layer, because the tools keep its address.
    explicit TAssistantToolsLayer(TKYBridge& bridge);
    TAssistantTools& Tools() { return FTools; }
    void SetEvents(TToolEvents events) override;
    Json ToolDefinitions() override { return FTools.ToolDefinitions(); }
    std::string SystemPrompt() override { return FTools.SystemPrompt(); }
    std::string Execute(const std::string& name, const Json* input, bool& isError) override {
        return FTools.Execute(name, input, isError);
    }
    void SetAutoConfirm(bool value) override { FTools.SetAutoConfirm(value); }
    void SetMemoryEnabled(bool value) override { FTools.SetMemoryEnabled(value); }
    void SetMemoryLayoutHint(const std::string& value) override { FTools.SetMemoryLayoutHint(value); }
    // Only the pointer is passed on; the list stays the window's and must live while the tools use
    // it.
    void SetAttachments(const TAttachmentList* list) override { FTools.SetAttachments(list); }

private:
    TAssistantTools FTools;
};

// services.ini in the settings folder.
class TRestServicesFile : public ISavedConnections {
public:
    // The file's full name is worked out once here; every later load, save and delete uses it.
    explicit TRestServicesFile(const std::filesystem::path& settingsFolder);
    std::vector<TSavedConnection> Load() override;
    bool Save(const TSavedConnection& entry, std::string& message, std::string& keyProblem) override;
    bool Delete(const std::string& url, std::string& message) override;
    std::string FileName() const override { return FFile.string(); }
    std::string NormalizeURL(const std::string& url) const override;

private:
    std::filesystem::path FFile;
};

// Keys in settings.ini go through the per-user protector whose key file lives
// in the settings folder.
TSecretCodec UserSecretCodec(const std::filesystem::path& settingsFolder);

}  // namespace quarvel

#pragma once
#include <string>
#include <vector>

#include <functional>

#include "common/Json.h"
#include "host/AssistantConfirm.h"
#include "host/AssistantTools.h"

namespace quarvel {

class TRestClient;

// The host connection as the window uses it (the host bridge behind it).
class IHostConnection {
public:
    virtual ~IHostConnection() = default;
    // Blocks until the worker answered the login; raises with a German message.
    virtual void Connect(const std::string& url, const std::string& apiKey, const std::string& user,
                         const std::string& password, const std::string& serviceName) = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    virtual std::string DatabaseName() const = 0;
    virtual std::string UserName() const = 0;
    virtual std::string UserFirstName() const = 0;
    virtual std::string ServerVersion() const = 0;
    virtual std::string WorkerVersion() const = 0;
    virtual std::string ServiceURL() const = 0;
    // Later requests give up after this many milliseconds (idle or not).
    virtual void SetShortTimeouts(int ms) = 0;
    // Shut-down: logs out within this many milliseconds in all, whatever the
    // worker still sends; a raised cancel flag does not end the logout.
    virtual void DisconnectWithin(int ms) = 0;
    // Where the connection's own lines go (UI thread); null stops them.
    virtual void SetOnLog(std::function<void(const std::string& line)> handler) = 0;
    // The signed-in worker client (the memory store on the worker uses it); none by default.
    virtual TRestClient* RestClient() { return nullptr; }
};

// The tool layer's events, answered by the window on the UI thread.
struct TToolEvents {
    std::function<bool(const TAssistantConfirmInfo& info)> ConfirmEx;
    std::function<bool(const std::string& title, const std::string& details)> Confirm;
    std::function<void(const std::string& line)> Log;
    std::function<void(const std::string& fileName, bool open)> FileCreated;
    std::function<void(const std::string& title, const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows)>
        Table;
};

// The tool layer as the window uses it (catalogue, prompt, dispatch, settings).
class IToolLayer {
public:
    virtual ~IToolLayer() = default;
    virtual void SetEvents(TToolEvents events) = 0;
    virtual Json ToolDefinitions() = 0;
    virtual std::string SystemPrompt() = 0;
    virtual std::string Execute(const std::string& name, const Json* input, bool& isError) = 0;
    virtual void SetAutoConfirm(bool value) = 0;
    virtual void SetMemoryEnabled(bool value) = 0;
    virtual void SetMemoryLayoutHint(const std::string& value) = 0;
    // The running turn's attachments (the window owns the list); a layer without
    // attachment tools ignores them.
    virtual void SetAttachments(const TAttachmentList* /*list*/) {}
};

// One saved worker connection of services.ini.
struct TSavedConnection {
    std::string Name;
    std::string URL;
    std::string ApiKey;
    std::string LastUser;
    // Why the stored key could not be read; empty when it could. Saving the
    // entry without a new key keeps the stored text.
    std::string ApiKeyProblem = {};
};

// services.ini as the window uses it.
class ISavedConnections {
public:
    virtual ~ISavedConnections() = default;
    virtual std::vector<TSavedConnection> Load() = 0;  // raises on a file that cannot be read
    // A key that cannot be protected leaves its stored text, the rest is saved
    // and keyProblem says why.
    virtual bool Save(const TSavedConnection& entry, std::string& message, std::string& keyProblem) = 0;
    virtual bool Delete(const std::string& url, std::string& message) = 0;
    virtual std::string FileName() const = 0;
    virtual std::string NormalizeURL(const std::string& url) const = 0;
};

}  // namespace quarvel

/*
 * Declares the typed bridge to the object server and its exception type: TKYBridge owns one REST
 * client and one model cache, keeps the login and user state from Connect, and exposes one method
 * per worker operation. Domain methods resolve the class through the model cache, build a request
 * path for the REST client, and check its JSON answer. Errors that pass through WrapError come out
 * as EKYBridge. A log callback receives a text line for each change a write method makes.
 */
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/Exception.h"
#include "common/Json.h"
#include "host/ModelCache.h"
#include "host/RestClient.h"
#include "host/WorkerJson.h"

namespace quarvel {

// Inherits every EQuarvel constructor, so it is thrown from a plain message string like its base.
class EKYBridge : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EKYBridge"; }
};

// The forward declaration lets the log callback type take the sender by reference before the class
// is defined.
class TKYBridge;
using TKYBridgeLogEvent = std::function<void(TKYBridge& sender, const std::string& message)>;

// The text after "://" up to the next "/" (without user information).
std::string HostFromURL(std::string_view url);

// The one typed access to VEXO/Objects through the worker: connection, class
// names through the model cache, OID checks, and one method per worker
// operation. Every failure is an EKYBridge; the caller owns every returned value.
// Optional JSON inputs are pointers: nullptr means "not given".
class TKYBridge {
public:
    TKYBridge();
    ~TKYBridge();
    // Copying is deleted because the bridge holds one REST session and one model cache, and
    // Client() and Model() hand out references into them.
    TKYBridge(const TKYBridge&) = delete;
    TKYBridge& operator=(const TKYBridge&) = delete;

    // Both accessors return references into this bridge; they stay valid only while it lives.
    TRestClient& Client() noexcept { return client_; }
    TModelCache& Model() noexcept { return model_; }

    void Connect(std::string_view url, std::string_view apiKey, std::string_view user, std::string_view password,
                 std::string_view serviceName);
    void Disconnect();
    // Both conditions are needed: connected_ can still be true after the client's own login state
    // has gone, and then this reports false.
    bool Connected() const noexcept { return connected_ && client_.LoggedIn(); }

    // These two return an empty string unless Connected(), so database identity is never shown for
    // a session that is no longer logged in.
    std::string DatabaseName() const { return Connected() ? databaseName_ : std::string(); }
    std::string DatabaseOID() const { return Connected() ? databaseOid_ : std::string(); }
    // Unlike the database getters, these three pass straight through to the client without a
    // connection check.
    std::string ServerVersion() const { return client_.VersionInfo(); }
    std::string WorkerVersion() const { return client_.WorkerVersion(); }
    std::string ServiceURL() const { return client_.BaseURL(); }
    // Counts the classes held in the model cache, not on the server.
    int ClassCount() const noexcept { return model_.Count(); }
    const std::string& UserName() const noexcept { return userName_; }
    const std::string& UserDisplayName() const noexcept { return userDisplayName_; }
    const std::string& UserClassName() const noexcept { return userClassName_; }
    const std::string& UserFirstName() const noexcept { return userFirstName_; }
    const std::string& UserOID() const noexcept { return userOid_; }
    const std::string& SearchMode() const noexcept { return searchMode_; }
    // Replaces the mode outright; the field starts as "items".
    void SetSearchMode(std::string mode) { searchMode_ = std::move(mode); }
    // Replaces any earlier handler; an empty function is allowed.
    void SetOnLog(TKYBridgeLogEvent handler) { onLog_ = std::move(handler); }

    // Data model and objects.
    Json ListClasses();
    Json DescribeClass(std::string_view className, std::string_view search);
    Json SearchObjects(std::string_view className, const Json* filters, std::string_view orderBy,
                       std::string_view orderDirection, int maxResults, const Json* properties, int hardLimit);
    Json AggregateObjects(std::string_view className, const Json* filters, std::string_view function,
                          std::string_view property, std::string_view groupBy, int maxGroups,
                          std::string_view columnBy);
    Json GetObject(std::string_view className, std::string_view oid, const Json* expand = nullptr);
    Json CreateObject(std::string_view className, const Json* properties, const Json* associations,
                      std::string_view ownerClass, std::string_view ownerOid, std::string_view collection);
    Json UpdateObject(std::string_view className, std::string_view oid, const Json* properties,
                      const Json* associations);
    Json DeleteObject(std::string_view className, std::string_view oid);
    Json ListFunctions(std::string_view className);
    Json ExecuteFunction(std::string_view className, std::string_view functionOid, const Json* oids,
                         std::string_view parameters);
    // These name lookups are noexcept, so any failure inside must be caught there; a throw
    // escaping them would terminate the program.
    std::string DisplayNameOf(std::string_view className, std::string_view oid) noexcept;
    std::string FunctionDisplayName(std::string_view className, std::string_view functionOid) noexcept;
    std::string PropertyDisplayName(std::string_view className, std::string_view propertyName) noexcept;

    // Billing rules.
    Json ListRechenfaelle(std::string_view basis, std::string_view search);
    Json RechenfallInfo(std::string_view key);
    std::string RechenfallDisplayName(std::string_view key) noexcept;
    Json AssignRechenfall(std::string_view className, std::string_view oid, std::string_view key);
    // Multiple associations and distribution lists.
    Json SetAssociationItems(std::string_view className, std::string_view oid, std::string_view association,
                             std::string_view mode, const Json* oids, bool preview);
    Json SetVerteilerItems(std::string_view className, std::string_view oid, std::string_view verteiler,
                           std::string_view mode, const Json* items, bool preview);
    // Rich text.
    Json GetRichText(std::string_view className, std::string_view oid, std::string_view field,
                     std::string_view format);
    Json SetRichText(std::string_view className, std::string_view oid, std::string_view field,
                     std::string_view content, std::string_view format, std::string_view mode,
                     bool overwriteFormatting);
    Json InsertRichTextImage(std::string_view className, std::string_view oid, std::string_view field,
                             std::string_view image, std::string_view fileName, std::string_view mode,
                             std::string_view caption, int width, bool overwriteFormatting);
    // Bookkeeping.
    Json ListBuchungsfaelle(std::string_view search, bool all);
    Json ListKonten(std::string_view search, std::string_view debtorSystem, std::string_view kind);
    Json ListOffenePosten(std::string_view account, std::string_view debtorSystem, bool all);
    Json BuchungVorschau(const Json& body);
    // Word templates and the document store.
    Json ListWordTemplates(std::string_view className, std::string_view oid, std::string_view search);
    Json CreateDocumentFromTemplate(std::string_view className, std::string_view oid, std::string_view templateOid);
    Json ListDocuments(std::string_view className, std::string_view oid, std::string_view search, int limit);
    // Fills content with the decoded document bytes and returns the remaining answer metadata.
    Json DownloadDocument(std::string_view className, std::string_view oid, std::string_view documentOid,
                          std::string& content);
    // Conference link of an appointment.
    Json TerminKonferenz(std::string_view className, std::string_view oid);
    Json TerminKonferenzlinkEintragen(std::string_view className, std::string_view oid, std::string_view url,
                                      std::string_view caption);
    // 1 stored as a file, 2 imported as an image, 12 no such local file.
    int UploadFile(std::string_view className, std::string_view oid, const std::filesystem::path& folder,
                   const std::filesystem::path& fileName);
    std::string AssociationTargetDisplayName(std::string_view className, std::string_view associationName,
                                             const Json* value) noexcept;

    // Static, so it can check an OID without a connection; the domain methods call it before an
    // OID goes into a path or body.
    static std::string CheckOID(std::string_view oid);

private:
    void Log(const std::string& message);
    void RequireConnection() const;
    std::string ResolveClass(std::string_view className) const;
    std::string ObjectPath(const std::string& canonicalClass, std::string_view oid) const;
    // Takes the REST answer by value, so the caller hands it over.
    static Json ExpectObject(TRestAnswer answer, const std::string& context);
    static Json ObjectRef(const std::string& defaultClass, const Json& item);
    std::optional<Json> LoadClassModel(const std::string& className);
    // Runs one request and the check of its answer; every failure becomes an
    // EKYBridge with the caught message.
    template <class F>
    static auto WrapError(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const EKYBridge&) {
            throw;
        } catch (const std::exception& e) {
            throw EKYBridge(e.what());
        }
    }
    Json GetObjectAnswer(const std::string& path, const std::string& context);
    Json PostObjectAnswer(const std::string& path, const Json& body, const std::string& context);

    TRestClient client_;
    TModelCache model_;
    // Stays false until Connect succeeds; Connected() also asks the client.
    bool connected_ = false;
    // May be empty when no handler was set.
    TKYBridgeLogEvent onLog_;
    // The search mode reported by SearchMode() until SetSearchMode changes it.
    std::string searchMode_ = "items";
    std::string serviceName_;
    std::string databaseName_;
    std::string databaseOid_;
    std::string userName_;
    std::string userDisplayName_;
    std::string userClassName_;
    std::string userOid_;
    std::string userFirstName_;
};

}  // namespace quarvel

#include "ui/window/QuarvelApplication.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "common/Exception.h"

namespace quarvel {

TQuarvelApplication::TQuarvelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Dates, sizes and month names in Qt's own widgets (the file dialog's columns)
    // follow German like every text of ours, whatever the system's locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Qt's own dialogs and context menus ("Abbrechen", "Kopieren") speak German
    // like the rest of the program; without the translation files they stay English.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

namespace {

// "std::runtime_error" rather than the compiler's "St13runtime_error".
std::string ReadableTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

std::string TQuarvelApplication::UnhandledText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EQuarvel& e) {
        return std::string("Unbehandelte Exception ") + e.ClassName() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("Unbehandelte Exception ") + ReadableTypeName(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "Unbehandelte Exception (unbekannt): ohne Meldung";
    }
}

bool TQuarvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const std::string line = UnhandledText(failure);
        if (OnLog) OnLog(line);
        if (OnShow) {
            std::string message = line.substr(line.find(": ") + 2);
            OnShow(message);
        }
        return false;
    }
}

}  // namespace quarvel

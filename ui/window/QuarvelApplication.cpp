#include "ui/window/QuarvelApplication.h"

#include <typeinfo>

#include "common/Exception.h"

namespace quarvel {

TQuarvelApplication::TQuarvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

std::string TQuarvelApplication::UnhandledText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EQuarvel& e) {
        return std::string("Unbehandelte Exception ") + e.ClassName() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("Unbehandelte Exception ") + typeid(e).name() + ": " + e.what();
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

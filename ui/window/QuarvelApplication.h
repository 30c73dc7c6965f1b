#pragma once
#include <exception>
#include <functional>
#include <string>

#include <QApplication>

namespace quarvel {

// The application object: an exception that escapes an event handler is
// logged as "Unbehandelte Exception <class>: <message>" and shown, and the
// program goes on.
class TQuarvelApplication : public QApplication {
public:
    TQuarvelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The log line of an exception (its class and message).
    static std::string UnhandledText(const std::exception_ptr& failure);

    std::function<void(const std::string& line)> OnLog;
    std::function<void(const std::string& message)> OnShow;  // the error box
};

}  // namespace quarvel

/*
 * Starts the Qt application and shows only a 900 by 640 window holding a Quarvel3 label.
 */
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quarvel3");
    QLabel window("Quarvel3");
    window.setWindowTitle("Quarvel3");
    window.resize(900, 640);
    window.show();
    return QApplication::exec();
}

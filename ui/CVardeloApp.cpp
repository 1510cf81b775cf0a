#include "ui/CVardeloApp.h"

#include "ui/AppResources.h"
#include "ui/CVardeloDlg.h"
#include "ui/ProgramInformation.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* NoDisplayMessage =
    "vardelo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY reaches a "
    "display server).\n"
    "Start it from a desktop session, or under a virtual X server: xvfb-run -a vardelo ...\n";

// The toolkit ends the process with an abort when its platform plugin cannot reach the display
// (a DISPLAY that names no running server passes the check above). During start-up only, that
// fatal message becomes the plain one.
void startUpMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayMessage, stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

QByteArray requestedPlatform(int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "-platform") == 0 || std::strcmp(argv[index], "--platform") == 0) {
            return QByteArray(argv[index + 1]);
        }
    }
    return qgetenv("QT_QPA_PLATFORM");
}

} // namespace

bool CVardeloApp::displayAvailable(int argc, char** argv) {
    const QByteArray platform = requestedPlatform(argc, argv);
    const bool needsDisplayServer =
        platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (!needsDisplayServer) {
        return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int CVardeloApp::InitInstance(int& argc, char** argv) {
    // Before the toolkit: these need no display.
    if (const std::optional<std::string> text = ProgramInformation::requestedText(argc, argv)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (!displayAvailable(argc, argv)) {
        std::fputs(NoDisplayMessage, stderr);
        return EXIT_FAILURE;
    }
    const QtMessageHandler previousHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);

    QApplication::setApplicationName(QStringLiteral("vardelo"));
    QApplication::setApplicationVersion(QStringLiteral(VARDELO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vardelo"));
    QApplication::setWindowIcon(AppResources::applicationIcon());

    // The toolkit has taken its own options (-platform, -style, ...) out of the arguments.
    CVardeloDlg dialog(QApplication::arguments().mid(1));
    dialog.exec();
    return EXIT_SUCCESS;
}

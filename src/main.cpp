#include "mainwin/Form1.h"
#include "records/Disk.h"
#include "records/Paths.h"
#include "records/SingleInstance.h"
#include "widgets/AppSetup.h"
#include "widgets/Pictures.h"
#include "widgets/Prompter.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A file-size limit must turn into a write error that the save reports,
    // not end the program with the card on screen.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    installJapaneseTranslation(app);
    registerFontSubstitutions();
    app.setWindowIcon(kelphaIcon());

    const QString dataDir = withTrailingSeparator(QCoreApplication::applicationDirPath());

    // A second copy ends at once, silently; the running one is not told.
    SingleInstance instance(dataDir);
    if (!instance.acquire())
        return 0;

    LocalDisk disk;
    MessageBoxPrompter prompter;
    Form1 window(dataDir, prompter, disk);
    if (!window.load())
        return 1;
    QObject::connect(&window, &Form1::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}

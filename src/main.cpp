#include "mainwin/Form1.h"
#include "records/DataFolder.h"
#include "records/Disk.h"
#include "records/SingleInstance.h"
#include "widgets/AppSetup.h"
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
    setUpApplication(app);

    LocalDisk disk;
    MessageBoxPrompter prompter;
    DataFolder folder(disk, QCoreApplication::applicationDirPath(), DataFolder::userDataFolder());
    folder.setProgramFilesFolders(DataFolder::systemProgramFilesFolders());
    if (!folder.choose()) {
        prompter.error(nullptr, folder.errorString(), QStringLiteral("ケルファを終了します。"));
        return 1;
    }

    // A second copy on the same data folder ends at once, without a word;
    // the running one is asked to bring its window forward, so that the
    // user sees the program that runs. Where the lock file cannot be made
    // (a read-only folder), the lock that the first copy holds on KF.DAT
    // itself still refuses the second, in load(), with a message.
    SingleInstance instance(folder.path());
    if (!instance.acquire()) {
        instance.askHolderForward();
        return 0;
    }

    Form1 window(folder.path(), prompter, disk);
    window.setDocumentFolder(folder.documentPath());
    if (!window.load())
        return 1;
    QObject::connect(&window, &Form1::ended, &app, [] { QCoreApplication::exit(0); });
    window.show();
    instance.answerForwardRequests(&window, [&window] { window.comeForward(); });
    return app.exec();
}

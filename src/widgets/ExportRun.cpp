/*
 * Turns an export's result into a plain success flag, with errors already shown.
 */
#include "widgets/ExportRun.h"

#include "export/Export.h"
#include "records/Result.h"
#include "widgets/Prompter.h"
#include "widgets/WaitCursor.h"

bool runExport(QWidget *parent, Prompter &prompter, Export &exported)
{
    Result written;
    {
        // Destroyed at the block's end, before any error is shown.
        const WaitCursor wait;
        written = exported.write();
    }
    if (!written.ok())
        prompter.error(parent, written.errorString());
    return written.ok();
}

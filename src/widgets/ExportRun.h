#pragma once

class Export;
class Prompter;
class QWidget;

// Runs an export as every window starts one: the hourglass while the file
// is made and written, then a failure's reason, which names the file, shown
// as an error over `parent`. True when the export worked.
bool runExport(QWidget *parent, Prompter &prompter, Export &exported);

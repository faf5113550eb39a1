#pragma once

#include "records/Disk.h"
#include "records/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Tables put on paper: the card table as it is shown, its group figures,
// and one card. Every page has a header with the title and the date and a
// footer with its number; the text is set in the design faces.

struct PrintTable
{
    QStringList headers;
    std::vector<bool> right; // right-aligned columns
    int rows = 0;
    std::function<QString(int row, int column)> cell;
};

struct PrintJob
{
    QString title;
    QString date;
    bool landscape = false;
    // Each table starts on a page of its own.
    std::vector<PrintTable> tables;
};

// Called after each page with the pages done and the pages in all; false
// stops the painting.
using PrintProgress = std::function<bool(int done, int total)>;

// Pages the job will take on `device` as it is set up now.
int printPages(QPagedPaintDevice &device, const PrintJob &job);

// Paints the job on `device`, which must be set to the job's orientation
// (setUp does it). Returns false when `progress` stopped it or the device
// could not be painted on.
bool paintJob(QPagedPaintDevice &device, const PrintJob &job, const PrintProgress &progress);

// A4, the job's orientation, margins of 12 mm, the job's title.
void setUp(QPagedPaintDevice &device, const PrintJob &job);

// The PDF of the job, as bytes; empty when stopped.
QByteArray pdfBytes(const PrintJob &job, const PrintProgress &progress);

// Asks for a file name (through `choose`), writes the job there as a PDF
// with a progress window that can stop it, and says what happened. `dir`
// and `name` are where the dialog starts.
class Prompter;
void exportPdf(QWidget *parent, Prompter &prompter, Disk &disk, const QString &startPath,
               const PrintJob &job);

// The print preview with the desktop's print dialog behind its print
// button, a progress window while the pages are made.
void printWithPreview(QWidget *parent, const PrintJob &job);

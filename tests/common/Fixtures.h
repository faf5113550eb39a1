#pragma once

#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A card with the given horse name; the other fields hold `owner` in
// OwnerName and are blank otherwise.
HorseRec makeCard(const QString &name, const QString &owner = QString());

// Writes KF.DAT in `dir` with one card per name (an empty name gives a
// blank-named card). `dir` ends with a separator or not.
void writeCards(const QString &dir, const QStringList &names);
void writeRecords(const QString &dir, const std::vector<HorseRec> &cards,
                  const QString &fileName = QStringLiteral("KF.DAT"));

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// The horse names stored in a KF.DAT image, trailing spaces removed.
QStringList namesIn(const QByteArray &kfDat);

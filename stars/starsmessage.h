#ifndef STARSMESSAGE_H
#define STARSMESSAGE_H

#include <QMetaType>
#include <QString>
#include <QStringList>

// One line received from the STARS server, split into sender, receiver, command word and arguments.
// A plain value record: copies are cheap because every member is implicitly shared.
class StarsMessage
{
public:
    enum Type { Command = 0, Event = 1, Unknown = 2 };

    StarsMessage() = default;

    // Fills the record from one line. Only the fields the line reaches are assigned; the others keep
    // what they held, so callers that want a clean record parse into a fresh one.
    void parse(const QString &line);

    QString from;
    QString fromNode;
    QString fromSub;
    QString to;
    QString toNode;
    QString toSub;
    QString command;
    QString arguments;
    QStringList argumentList;
    int type = Unknown;
};

Q_DECLARE_METATYPE(StarsMessage)

#endif // STARSMESSAGE_H

#pragma once

#include "app/Shell.h"

#include <QList>
#include <QUrl>

namespace kx::test {

// Records every document and address handed to the shell; fails each of them when told to.
class RecordingShell : public Shell
{
public:
    bool open(const QUrl& target) override
    {
        opened.append(target);
        return !fails;
    }

    bool fails = false;
    QList<QUrl> opened;
};

} // namespace kx::test

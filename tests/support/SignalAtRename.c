/* Loaded with LD_PRELOAD, it signals the program at the Nth move of a message: the Nth call of
 * renameat2 with RENAME_NOREPLACE (KESTRIX_TEST_SIGNAL_AT_RENAME, from 1) raises the signal
 * KESTRIX_TEST_SIGNAL in the calling thread, before the rename or, with KESTRIX_TEST_SIGNAL_AFTER
 * set, once the rename is done. Before it raises the signal it creates the file
 * KESTRIX_TEST_SIGNAL_MARK names, so that a test can tell that the signal was sent. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc declares renameat2 only with it */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static int renames = 0;

static void signalNow(void)
{
    const char* mark = getenv("KESTRIX_TEST_SIGNAL_MARK");
    if (mark) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    const char* signal = getenv("KESTRIX_TEST_SIGNAL");
    raise(signal ? atoi(signal) : SIGKILL);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    const char* at = getenv("KESTRIX_TEST_SIGNAL_AT_RENAME");
    const int now = (flags & RENAME_NOREPLACE) && at && ++renames == atoi(at);
    const int after = getenv("KESTRIX_TEST_SIGNAL_AFTER") != NULL;
    if (now && !after)
        signalNow();
    const int result = (int)syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags);
    if (now && after)
        signalNow();
    return result;
}

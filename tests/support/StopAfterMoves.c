/* Loaded with LD_PRELOAD, it stops the program right after it has placed
 * KESTRIX_TEST_STOP_AFTER_MOVES messages: a no-replace rename or, where the file system refuses
 * those, a hard link into place (the stop then falls between the link and the unlink of the
 * source). KESTRIX_TEST_STOP_HOW says how: "kill" kills it (SIGKILL, as a power cut or the OOM
 * killer would), "stop" stops it (SIGSTOP) until it is sent SIGCONT. Only the mail store's moves
 * count: it names both folders by open directories, where other renames (settings, logs) name
 * files by path. Loaded before another shim, it hands each call on to it. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc declares renameat2 only with it */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static long movesLeft = -1; /* -1: not read yet; 0: no stop asked for */

static void countMove(void)
{
    if (movesLeft < 0) {
        const char* value = getenv("KESTRIX_TEST_STOP_AFTER_MOVES");
        movesLeft = value ? strtol(value, NULL, 10) : 0;
        if (movesLeft < 0)
            movesLeft = 0;
    }
    if (movesLeft > 0 && --movesLeft == 0) {
        const char* how = getenv("KESTRIX_TEST_STOP_HOW");
        raise(how && strcmp(how, "stop") == 0 ? SIGSTOP : SIGKILL);
    }
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    typedef int (*Renameat2)(int, const char*, int, const char*, unsigned int);
    static Renameat2 next;
    if (!next)
        next = (Renameat2)dlsym(RTLD_NEXT, "renameat2");
    const int result = next ? next(olddirfd, oldpath, newdirfd, newpath, flags)
                            : (int)syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags);
    if (result == 0 && (flags & RENAME_NOREPLACE) && olddirfd != AT_FDCWD && newdirfd != AT_FDCWD)
        countMove();
    return result;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    typedef int (*Linkat)(int, const char*, int, const char*, int);
    static Linkat next;
    if (!next)
        next = (Linkat)dlsym(RTLD_NEXT, "linkat");
    const int result = next ? next(olddirfd, oldpath, newdirfd, newpath, flags)
                            : (int)syscall(SYS_linkat, olddirfd, oldpath, newdirfd, newpath, flags);
    if (result == 0 && olddirfd != AT_FDCWD && newdirfd != AT_FDCWD)
        countMove();
    return result;
}

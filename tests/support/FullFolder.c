/* Loaded with LD_PRELOAD, it puts the folder KESTRIX_TEST_FULL_FOLDER names on a file system of its
 * own that is full: a rename into it from a directory outside it fails with EXDEV, as a rename
 * between two file systems does, and no file can be created in it (ENOSPC). */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc declares renameat2 only with it */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Whether the directory open as dir lies in the full folder (or is it). */
static int inFullFolder(int dir)
{
    const char* full = getenv("KESTRIX_TEST_FULL_FOLDER");
    if (!full || !*full)
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    const size_t n = strlen(full);
    return strncmp(path, full, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    if (inFullFolder(newdirfd) && !inFullFolder(olddirfd)) {
        errno = EXDEV;
        return -1;
    }
    return (int)syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags);
}

static int openIn(int dirfd, const char* path, int flags, mode_t mode)
{
    if ((flags & O_CREAT) && inFullFolder(dirfd)) {
        errno = ENOSPC;
        return -1;
    }
    return (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openIn(dirfd, path, flags, mode);
}

/* The same under the name a program built with 64-bit file offsets calls. */
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

/* Loaded with LD_PRELOAD, it makes the program's file system one without RENAME_NOREPLACE (as NFS,
 * CIFS and many FUSE file systems are): renameat2 refuses the flag with EINVAL, as they do. When
 * KESTRIX_TEST_REFUSAL_MARK names a file, the first refusal creates it, so a test can tell that the
 * refusal was met. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): glibc declares renameat2 only with it */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    if (flags & RENAME_NOREPLACE) {
        const char* mark = getenv("KESTRIX_TEST_REFUSAL_MARK");
        if (mark) {
            const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                close(fd);
        }
        errno = EINVAL;
        return -1;
    }
    return (int)syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags);
}

/*
 * Adds an SQLite VFS that runs a test hook after each successful write, truncate, sync or delete.
 * The constructor copies the default VFS, renames it, grows its file size to hold a HookedFile
 * header before the real file, and swaps in open and delete. Every file opened through it gets
 * s_methods, which forwards each call to the real file and routes only the change calls through
 * after. The hook, the real VFS and the on switch are statics, which is why only one instance may
 * exist.
 */
#pragma once

#include <functional>
#include <sqlite3.h>
#include <stdexcept>

namespace kx::test {

// An SQLite VFS over the default one that calls a hook after every change a connection opened
// through it makes to a file: each write, truncation, flush and removal. A commit's steps are all
// such changes but the last, which makes it visible (the -shm index of WAL mode, the lock of the
// other modes), so the hook runs at every point of the commit before it can be seen, as another
// program's commit looks to a process that reads its notices meanwhile. One at a time.
class WriteHookVfs
{
public:
    // The name a connection gives SQLite to open its files through this VFS.
    static constexpr const char* Name = "kx-write-hook";

    // Refuses a second instance, because the static s_hook and s_real are shared. Registering with
    // 0 keeps the default VFS as it is, so only connections that ask for Name are hooked.
    explicit WriteHookVfs(std::function<void()> hook)
    {
        if (s_hook)
            throw std::logic_error("one WriteHookVfs at a time");
        s_hook = &m_hook;
        m_hook = std::move(hook);
        // A null name asks SQLite for the default VFS, which every call here forwards to.
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        // SQLite links registered VFSes through pNext, so the value copied from the real one must
        // not carry over.
        m_vfs.pNext = nullptr;
        m_vfs.zName = Name;
        // SQLite allocates this many bytes for each open file: a HookedFile followed directly by
        // the real VFS's file.
        m_vfs.szOsFile = int(sizeof(HookedFile)) + s_real->szOsFile;
        m_vfs.xOpen = open;
        m_vfs.xDelete = remove;
        if (sqlite3_vfs_register(&m_vfs, 0) != SQLITE_OK)
            throw std::runtime_error("the VFS could not be registered");
    }
    // Unregisters before clearing s_hook, so no connection can reach a cleared hook through this
    // VFS.
    ~WriteHookVfs()
    {
        sqlite3_vfs_unregister(&m_vfs);
        s_hook = nullptr;
    }
    WriteHookVfs(const WriteHookVfs&) = delete;
    WriteHookVfs& operator=(const WriteHookVfs&) = delete;

    // The hook stays quiet while off.
    void setOn(bool on) { s_on = on; }

private:
    struct HookedFile
    {
        sqlite3_file base;
        sqlite3_file* real;
    };

    // base is the first member, so the sqlite3_file SQLite hands in is the HookedFile itself.
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<HookedFile*>(file)->real; }
    // Runs the hook only when the forwarded call succeeded, the hook is switched on and a callable
    // is set. The result code is passed through unchanged.
    static int after(int rc)
    {
        if (rc == SQLITE_OK && s_on && s_hook && *s_hook)
            (*s_hook)();
        return rc;
    }

    // Builds the real file in the bytes just after the HookedFile, within the szOsFile bytes
    // SQLite allocated.
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* hooked = reinterpret_cast<HookedFile*>(file);
        hooked->real = reinterpret_cast<sqlite3_file*>(hooked + 1);
        // Left null unless the real open produced methods: SQLite does not call xClose on a file
        // without methods, so a failed open is never closed twice.
        hooked->base.pMethods = nullptr;
        const int rc = s_real->xOpen(s_real, name, hooked->real, flags, outFlags);
        if (hooked->real->pMethods)
            hooked->base.pMethods = &s_methods;
        return rc;
    }
    static int remove(sqlite3_vfs*, const char* name, int syncDir)
    {
        return after(s_real->xDelete(s_real, name, syncDir));
    }

    // Reads, locks, size queries and shared-memory calls go straight through without the hook, as
    // only changes to a file count.
    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    }
    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        return after(real(f)->pMethods->xWrite(real(f), data, amount, offset));
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        return after(real(f)->pMethods->xTruncate(real(f), size));
    }
    static int sync(sqlite3_file* f, int flags) { return after(real(f)->pMethods->xSync(real(f), flags)); }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size)
    {
        return real(f)->pMethods->xFileSize(real(f), size);
    }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f)
    {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
    {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag)
    {
        return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
    {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    }

    // A version 3 table, so the shared-memory and memory-map calls are forwarded as well.
    static inline const sqlite3_io_methods s_methods
        = { 3, close, read, write, truncate, sync, fileSize, lock, unlock, checkReservedLock, fileControl,
              sectorSize, deviceCharacteristics, shmMap, shmLock, shmBarrier, shmUnmap, fetch, unfetch };
    static inline sqlite3_vfs* s_real = nullptr;
    // Points at m_hook of the one live instance and is null when none exists, which is what the
    // constructor checks.
    static inline std::function<void()>* s_hook = nullptr;
    // Shared by every file, and it starts on, so the hook fires from the first write unless
    // setOn(false) is called.
    static inline bool s_on = true;

    sqlite3_vfs m_vfs {};
    std::function<void()> m_hook;
};

} // namespace kx::test

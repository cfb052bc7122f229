/*
 * Puts a wrapper around the process's default SQLite VFS and registers it as the new default, so
 * every connection opened after construction goes through it. Open asks the wrapped VFS to open
 * the real file in the memory right after a DiskFile header, then installs kMethods. Each entry in
 * kMethods forwards to the real file's own methods, except Write. While the FullDisk is full,
 * Write refuses with SQLITE_FULL any write that would extend the file. Writes that stay inside the
 * current size still go through.
 */
#include "full_disk.h"

#include <stdexcept>

namespace localdb::testing {

namespace {

// An open file: the real file of the system's file system follows this header.
struct DiskFile {
  // Must be the first member, so the sqlite3_file pointer SQLite passes around and the DiskFile
  // pointer are the same address.
  sqlite3_file base;
  FullDisk* disk;
  // The real file lives directly after this header; szOsFile set in the constructor reserves room
  // for both.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<DiskFile*>(f)->real(); }
const sqlite3_io_methods& Io(sqlite3_file* f) { return *Real(f)->pMethods; }

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (reinterpret_cast<DiskFile*>(f)->disk->full()) {
    sqlite3_int64 size = 0;
    // Example: with a 4096-byte file, 1024 bytes at offset 3072 end at 4096 and are written, while
    // the same write at offset 4096 fails. A file whose size cannot be read also fails.
    if (Io(f).xFileSize(Real(f), &size) != SQLITE_OK || offset + amount > size) return SQLITE_FULL;
  }
  return Io(f).xWrite(Real(f), data, amount, offset);
}

// Version 3, because the table fills every member through xUnfetch, including the shared-memory
// and fetch entries.
const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) { return Io(f).xClose(Real(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Io(f).xRead(Real(f), b, n, o); },
    Write,
    [](sqlite3_file* f, sqlite3_int64 n) { return Io(f).xTruncate(Real(f), n); },
    [](sqlite3_file* f, int flags) { return Io(f).xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* n) { return Io(f).xFileSize(Real(f), n); },
    [](sqlite3_file* f, int l) { return Io(f).xLock(Real(f), l); },
    [](sqlite3_file* f, int l) { return Io(f).xUnlock(Real(f), l); },
    [](sqlite3_file* f, int* out) { return Io(f).xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Io(f).xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Io(f).xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Io(f).xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
      return Io(f).xShmMap(Real(f), page, size, extend, p);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return Io(f).xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Io(f).xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int deleteFlag) { return Io(f).xShmUnmap(Real(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Io(f).xFetch(Real(f), o, n, p);
    },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Io(f).xUnfetch(Real(f), o, p); },
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* disk = static_cast<FullDisk*>(vfs->pAppData);
  auto* f = reinterpret_cast<DiskFile*>(file);
  f->disk = disk;
  // The real file is opened with the caller's name and flags, into the space behind the header.
  int rc = disk->base()->xOpen(disk->base(), name, f->real(), flags, outFlags);
  // Without methods SQLite does not close the file: only a file that opened gets them.
  f->base.pMethods = rc == SQLITE_OK && f->real()->pMethods ? &kMethods : nullptr;
  return rc;
}

}  // namespace

FullDisk::FullDisk() : base_(sqlite3_vfs_find(nullptr)) {
  if (!base_) throw std::runtime_error("SQLite has no file system");
  // Everything but opening a file is the system file system's own; its functions read nothing
  // of the structure they are given that differs from this copy.
  vfs_ = *base_;
  vfs_.zName = "vardex-full-disk";
  vfs_.pNext = nullptr;
  vfs_.pAppData = this;
  // Example: if the wrapped VFS needs 120 bytes per file, SQLite allocates sizeof(DiskFile) + 120
  // for each file.
  vfs_.szOsFile = static_cast<int>(sizeof(DiskFile)) + base_->szOsFile;
  vfs_.xOpen = Open;
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK)
    throw std::runtime_error("the test file system cannot be registered");
}

// Connections opened through this VFS still point at kMethods and at this object, so they must be
// closed before it is destroyed.
FullDisk::~FullDisk() { sqlite3_vfs_unregister(&vfs_); }

}  // namespace localdb::testing

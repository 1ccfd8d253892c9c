// Host stand-in: files, paths, free space and the runtime's directory calls
// (see winstub.h).
//
// Model. Windows paths are mapped onto host directories: each drive letter that
// a test gives a root (stub::SetDriveRoot) exists and stands for that host
// directory; other drives do not exist. '\\' and '/' both separate components,
// "." and ".." are resolved as Windows does (".." at a root stays there), and a
// component is looked up case-insensitively when its exact spelling is missing,
// because Windows file names are. A full path (drive, colon, backslash, rest)
// may be at most MAX_PATH - 1 characters long; longer paths fail. UNC paths and
// names holding ':' (other than after the drive), '*', '?', '"', '<', '>' or '|'
// fail. Nothing here ever touches a host path outside the drive roots.
//
// Current drive and directory are kept virtually, never with the host's chdir:
// one current drive (C after a reset) and, per drive, a current directory (the
// root until changed), as the Windows runtime keeps them. _chdir on a path with
// a drive letter makes that drive current too. As on Windows (Wine), the
// current directory is reported as it was spelt, drive letter included, not in
// the case the names are stored in.
//
// Handles from CreateFileA are entries of an in-process table. Share modes are
// enforced between the handles of this process (the conflict rule of Windows:
// each side's access must be allowed by the other side's share mode). Byte-range
// locks are kept in an in-process table per file: LockFile fails on a range that
// overlaps one locked through any handle, UnlockFile needs exactly a range that
// the same handle locked, and CloseHandle releases the handle's ranges. ReadFile
// and WriteFile do not look at locks, as under Wine (Windows itself refuses
// bytes that another handle has locked). Directories can be opened only with
// FILE_FLAG_BACKUP_SEMANTICS and no data access. A host symbolic link stands
// for a reparse point (a junction or link): opened with
// FILE_FLAG_OPEN_REPARSE_POINT the link itself is opened (its attributes say
// FILE_ATTRIBUTE_REPARSE_POINT), otherwise it is followed.
#ifndef ORVANE_HOST_WINSTUB_FILE_H
#define ORVANE_HOST_WINSTUB_FILE_H

#include "winstub_base.h"

#include <string>

typedef LONG* PLONG;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000
#define READ_CONTROL 0x00020000
#define WRITE_DAC 0x00040000
#define WRITE_OWNER 0x00080000
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_DELETE_CHILD 0x0040
#define FILE_READ_ATTRIBUTES 0x0080
#define NO_ERROR 0
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

// Files. Handles are never null and never INVALID_HANDLE_VALUE.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
// Without a high part the position is 32-bit: a result that does not fit, or a
// position before the start, fails with INVALID_SET_FILE_POINTER and leaves the
// position unchanged. Positions past the end are allowed.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD origin);
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL CloseHandle(HANDLE object);
typedef struct _FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; } FILETIME;
typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes; FILETIME ftCreationTime; FILETIME ftLastAccessTime; FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber; DWORD nFileSizeHigh; DWORD nFileSizeLow; DWORD nNumberOfLinks;
    DWORD nFileIndexHigh; DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
// Attributes (directory, reparse point, else normal), size, and the host
// file's device and inode as volume serial and file index.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
BOOL DeleteFileA(LPCSTR path);          // files only
BOOL RemoveDirectoryA(LPCSTR path);     // empty directories only   // fails on a handle that is not open

// Temporary path: the scripted text (default "C:\\TEMP\\"). As on Windows the
// result is the length without the NUL when it fits, otherwise the size needed
// including the NUL (buffer untouched); 0 when scripted to fail.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// Free space of the drive a path names ("C:", "C:\\", "C:\\any\\dir"; null or a
// path without a drive means the current drive). A drive without a root fails.
// GetDiskFreeSpaceExA reports the scripted bytes available to the caller,
// the total and the total free bytes; GetDiskFreeSpaceA reports the drive's
// total free bytes in clusters of the scripted geometry (rounded down, at most
// 0xFFFFFFFF clusters).
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
BOOL GetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes);
// GetProcAddress (winstub_base.h): on GetModuleHandleA("kernel32.dll") it knows
// "GetDiskFreeSpaceExA" and "GetDiskFreeSpaceA", unless stub::SetProcAvailable
// took them away; any other name or module gives null.

// The Windows runtime's file-system calls (io.h, direct.h). Failures return -1
// (or null) and set errno (ENOENT, EEXIST, EACCES, ERANGE, EINVAL).
int _access(const char* path, int mode);           // mode 0 exists, 2 write, 4 read, 6 both
int _chdir(const char* path);                      // also makes the path's drive current
int _getdrive(void);                               // A = 1
int _chdrive(int drive);                           // fails for a drive without a root
char* _getcwd(char* buffer, int size);             // "C:\\a\\b", "C:\\" at the root
char* _getdcwd(int drive, char* buffer, int size); // drive 0 = current
int _mkdir(const char* path);

// Controls for tests.
namespace stub {
// Gives a drive a host directory as its root, with the root as its current
// directory; a null or empty root removes the drive.
void SetDriveRoot(char drive, const char* hostRoot);
// Makes a fresh empty host directory (under $TMPDIR or /tmp) that ResetFiles
// removes again with everything in it; returns its host path.
std::string MakeScratchDir();
// The host path a Windows path maps to now ("" when it cannot be mapped).
std::string HostPath(const char* windowsPath);
// GetTempPathA's text; null makes GetTempPathA fail.
void SetTempPath(const char* path);
// Free space of a drive (default for every drive: 1 GiB free of 4 GiB).
void SetDiskFree(char drive, ULONGLONG freeToCaller, ULONGLONG totalFree, ULONGLONG totalBytes);
void SetDiskFree(char drive, ULONGLONG freeBytes);   // caller's and total free alike
void SetDiskGeometry(char drive, DWORD sectorsPerCluster, DWORD bytesPerSector); // default 8 x 512
// Disk full: after `bytes` more bytes in total, WriteFile writes only what is
// left and fails; with shortWrite it succeeds instead, reporting the short count.
void FailWritesAfter(ULONGLONG bytes, bool shortWrite = false);
// CreateFileA (or _mkdir) fails for every full path that starts with the
// prefix, compared without regard to case ("C:\\TEMP\\x" matches "c:\\temp").
void FailCreate(const char* pathPrefix);
void FailMkdir(const char* pathPrefix);
// DeleteFileA fails (the file stays) for a full path that starts with the
// prefix, the next `times` times it is asked (-1: always), as while a scanner
// holds the file.
void FailDelete(const char* pathPrefix, int times);
// A disk that gives back other bytes than were written: every ReadFile of the
// file that the path names now returns the byte at `offset` changed.
void CorruptReads(const char* windowsPath, ULONGLONG offset);
// Number of handles CreateFileA gave out that are not closed yet.
int OpenHandleCount();
// Closes leftover handles, removes the scratch directories and every drive,
// and puts the current drive (C), the temporary path, free space and faults
// back to their defaults.
void ResetFiles();
}

#endif

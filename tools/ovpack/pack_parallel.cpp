/*
 * Packs a list of input files into the ovarc archive layout. Each distinct content is stored once,
 * and the distinct files are deflated on worker threads. Pack makes three ForEach passes: CRC-32
 * of every file that shares its size with another, a full byte comparison against the first file
 * of each size and CRC, then a deflate of each distinct file onto its worker's spool file; it then
 * builds the directory. Archive::Write later emits the header, the spooled streams in directory
 * order and the directory into a pe::Output, or, after ReadyArchive, copies a prebuilt archive
 * file verbatim. Spool files stay open across the archives of one build and are removed when the
 * Spool is destroyed.
 */
#include "pack_parallel.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <zlib.h>

#include "files.h"
#include "ovarc/ovarc.h"
#include "ovpack.h"

namespace packer {
namespace {

// Each worker's in, other and out buffers get this size; a read that returns fewer bytes marks the
// end of the file.
constexpr size_t kPiece = 1 << 18;          // read and deflate in pieces of 256 KiB
constexpr size_t kCopyPiece = 1 << 20;      // copying out of the spool
// Checked against each input's size, each stream, the packed total over all threads and the
// finished archive.
constexpr uint64_t kFormatLimit = 0xFFFFFFFFull;   // the format's offsets and sizes are 32-bit

// Uses the 64-bit seek of each platform so offsets beyond 2 GiB work.
bool Seek(FILE* f, uint64_t at) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(at), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

// What one thread owns: its buffers and its zlib state, reused file after file.
struct Worker {
    // in takes read pieces, other takes the second file's pieces in SameBytes and is freed before
    // deflating, out takes deflate's output.
    std::vector<unsigned char> in, other, out;
    z_stream z;
    // True once deflateInit succeeded; later files only reset the state, and the destructor ends
    // it.
    bool deflating = false;
    FILE* spool = nullptr;
    // Byte offset of the spool file's end, where the next stream begins.
    uint64_t spoolSize = 0;
    Worker() { memset(&z, 0, sizeof z); }
    ~Worker() {
        if (deflating) deflateEnd(&z);
    }
};

// The first failure by input order, so that the message does not depend on
// the threads: indexes are handed out in order, so every index below a failed
// one has run to its end.
class FirstFailure {
public:
    // Keeps the lowest failed index. For example, if index 7 fails first and index 3 later, the
    // message of 3 is kept. failed_ is set in either case, so workers stop taking indexes.
    void Set(size_t index, int code, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < index_) {
            index_ = index;
            code_ = code;
            message_ = message;
        }
        failed_ = true;
    }
    bool Failed() const { return failed_; }
    int Code(std::string* message) const {
        if (!failed_) return kExitOk;
        *message = message_;
        return code_;
    }

private:
    std::mutex mutex_;
    // Starts above every index so the first Set wins; Pack's flush failure uses index count, which
    // any input's failure still beats.
    size_t index_ = ~static_cast<size_t>(0);
    int code_ = kExitOk;
    std::string message_;
    // Atomic so ForEach's loop can poll it without taking the mutex.
    std::atomic<bool> failed_{false};
};

// Runs work(index, worker) for every index below `count`, on one thread per
// worker; the calling thread reports progress meanwhile. A work that fails
// records it in `failure`, and no further index is started.
template <typename Work>
void ForEach(size_t count, std::vector<Worker>& workers, FirstFailure& failure, const std::function<void()>& tick,
             Work work) {
    // Shared by all threads; next++ hands indexes out in increasing order.
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    size_t running = 0;
    auto run = [&](Worker& w) {
        for (;;) {
            const size_t i = next++;
            // Failure is checked before a work starts, so works already running finish but none
            // begins.
            if (i >= count || failure.Failed()) break;
            work(i, w);
        }
        // Decremented under the mutex so the waiting thread sees running reach zero.
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        done.notify_all();
    };
    std::vector<std::thread> threads;
    for (Worker& w : workers) {
        {
            // Counted before the thread exists, so a thread that finishes at once cannot bring
            // running to zero while others are still being started.
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        try {
            threads.emplace_back(run, std::ref(w));
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            break;   // the threads that did start do the rest
        }
    }
    // When no thread started, the calling thread does all the work on the first worker and reports
    // no progress until it is done.
    if (threads.empty()) {
        ++running;
        run(workers[0]);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running) {
            // The 100 ms timeout lets tick run about ten times a second even when no worker
            // finishes; the lock is released around tick so workers are never blocked by it.
            done.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            if (tick) tick();
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
}

// CRC-32 of a whole file (to find candidates for equal bytes).
bool Crc(const std::string& path, Worker& w, uint32_t* crc, std::string* error) {
    FILE* f = files::Open(path, "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    // crc32 with a null buffer yields zlib's initial CRC value.
    uLong c = crc32(0, nullptr, 0);
    for (;;) {
        const size_t got = fread(w.in.data(), 1, w.in.size(), f);
        c = crc32(c, w.in.data(), static_cast<uInt>(got));
        // A short read ends the loop; whether it was an error is checked after.
        if (got < w.in.size()) break;
    }
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok) *error = "cannot read " + path;
    *crc = static_cast<uint32_t>(c);
    return ok;
}

// Whether two files hold the same bytes, compared in full.
bool SameBytes(const std::string& a, const std::string& b, Worker& w, bool* same, std::string* error) {
    FILE* fa = files::Open(a, "rb");
    // b is opened only if a opened, so errno belongs to whichever open failed.
    FILE* fb = fa ? files::Open(b, "rb") : nullptr;
    if (!fb) {
        *error = "cannot open " + (fa ? b : a) + ": " + strerror(errno);
        if (fa) fclose(fa);
        return false;
    }
    *same = true;
    for (;;) {
        const size_t na = fread(w.in.data(), 1, w.in.size(), fa);
        const size_t nb = fread(w.other.data(), 1, w.other.size(), fb);
        // Unequal counts mean different lengths or a read error; otherwise the na bytes read are
        // compared.
        if (na != nb || memcmp(w.in.data(), w.other.data(), na) != 0) {
            *same = false;
            break;
        }
        // Both reads were equally short, so both files ended together.
        if (na < w.in.size()) break;
    }
    const bool ok = !ferror(fa) && !ferror(fb);
    if (!ok) *error = "cannot read " + std::string(ferror(fa) ? a : b);
    fclose(fa);
    fclose(fb);
    return ok;
}

// Deflates one file (default level, as the launcher's own archives) onto the
// end of the worker's spool file. `read` counts the file's bytes as they go.
int Deflate(const std::string& path, Worker& w, std::atomic<uint64_t>& read, std::atomic<uint64_t>& packedTotal,
            Stream* stream, uint64_t* fileBytes, std::string* error) {
    FILE* in = files::Open(path, "rb");
    if (!in) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return kExitIo;
    }
    // zlib's state is allocated once per worker and only reset for later files.
    if (!w.deflating) {
        if (deflateInit(&w.z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            fclose(in);
            *error = "zlib could not start compressing " + path;
            return kExitIo;
        }
        w.deflating = true;
    } else {
        deflateReset(&w.z);
    }
    // The stream begins at the spool's current end.
    const uint64_t start = w.spoolSize;
    uint64_t bytes = 0;
    int rc = kExitOk;
    bool end = false;
    while (!end && rc == kExitOk) {
        const size_t got = fread(w.in.data(), 1, w.in.size(), in);
        // A short read is either an error or the end; the last piece, possibly empty, is deflated
        // with Z_FINISH.
        if (got < w.in.size()) {
            if (ferror(in)) {
                *error = "cannot read " + path;
                rc = kExitIo;
                break;
            }
            end = true;
        }
        bytes += got;
        // Counts the bytes actually read, so a file that grew after it was listed is still caught.
        if (bytes > kFormatLimit) {
            *error = path + " is larger than 4 GB, which the format cannot hold";
            rc = kExitTooLarge;
            break;
        }
        w.z.next_in = w.in.data();
        w.z.avail_in = static_cast<uInt>(got);
        int zr;
        do {
            w.z.next_out = w.out.data();
            w.z.avail_out = static_cast<uInt>(w.out.size());
            // Z_FINISH on the last piece makes zlib emit the stream's end; earlier pieces use
            // Z_NO_FLUSH.
            zr = deflate(&w.z, end ? Z_FINISH : Z_NO_FLUSH);
            const size_t n = w.out.size() - w.z.avail_out;
            if (n && fwrite(w.out.data(), 1, n, w.spool) != n) {
                *error = "cannot write a temporary file beside the output (disk full?)";
                rc = kExitIo;
                break;
            }
            w.spoolSize += n;
            // Two limits: this stream's own size, and the packed total over all threads, which the
            // atomic add returns as its new value.
            if (w.spoolSize - start > kFormatLimit || (packedTotal += n) > kFormatLimit) {
                *error = "the archive would exceed 4 GB, which the format cannot address";
                rc = kExitTooLarge;
                break;
            }
        } while (w.z.avail_out == 0 || (end && zr != Z_STREAM_END));
        // Added per piece so the progress display moves during large files.
        read += got;
    }
    fclose(in);
    // Offset and size are set even on failure; Pack then discards them.
    stream->offset = start;
    stream->size = static_cast<uint32_t>(w.spoolSize - start);
    *fileBytes = bytes;
    return rc;
}

// Appends v as four bytes in ovarc's byte order.
void Put(std::vector<unsigned char>* out, uint32_t v) {
    out->resize(out->size() + 4);
    ovarc::WriteU32(out->data() + out->size() - 4, v);
}

}  // namespace

unsigned DefaultJobs() {
    // Each thread holds about 1 MB (buffers and zlib's state): at most 16 by
    // default keeps the whole tool far below 64 MB on any machine.
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown.
    return n == 0 ? 1 : std::min(n, 16u);
}

// Closes and deletes each spool file that was created.
Spool::~Spool() {
    for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i]) {
            fclose(files_[i]);
            files::Remove(paths_[i]);
        }
    }
}

// Grows the tables on demand and creates the file for an index on first request, named base_ plus
// the index. Later calls return the same FILE*. If creation fails, it returns null and a later
// call tries again.
FILE* Spool::File(size_t index, std::string* error) {
    if (index >= files_.size()) {
        files_.resize(index + 1, nullptr);
        paths_.resize(index + 1);
    }
    if (!files_[index]) {
        paths_[index] = base_ + std::to_string(index);
        // Created exclusively, never through a link planted beside the output.
        files_[index] = files::CreateFresh(paths_[index], error, nullptr, true);
    }
    return files_[index];
}

bool Spool::CopyTo(size_t index, uint64_t offset, uint64_t size, pe::Output& out, std::string* error) {
    FILE* f = index < files_.size() ? files_[index] : nullptr;
    // The spool was written at its end, so reading a stream needs a seek to its offset.
    if (!f || !Seek(f, offset)) {
        *error = "cannot read back a temporary file beside the output";
        return false;
    }
    buffer_.resize(kCopyPiece);
    while (size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, buffer_.size()));
        // A short read means the spool holds less than the stream's recorded size.
        if (fread(buffer_.data(), 1, n, f) != n) {
            *error = "cannot read back " + paths_[index];
            return false;
        }
        if (!out.Write(buffer_.data(), n)) return false;
        size -= n;
    }
    return true;
}

// Builds the 4-byte header holding kHeaderSize, followed by the directory bytes.
std::vector<unsigned char> Archive::Skeleton() const {
    std::vector<unsigned char> s;
    Put(&s, ovarc::kHeaderSize);
    s.insert(s.end(), directory.begin(), directory.end());
    return s;
}

bool Archive::Write(Spool& spool, pe::Output& out, std::string* error) const {
    // A prebuilt archive is copied as exactly readySize bytes; it fails if the file is now shorter
    // or longer.
    if (!readyFile.empty()) {
        FILE* f = files::Open(readyFile, "rb");
        if (!f) {
            *error = "cannot open " + readyFile + ": " + strerror(errno);
            return false;
        }
        std::vector<unsigned char> buffer(kCopyPiece);
        uint64_t left = readySize;
        bool ok = true;
        while (ok && left) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            ok = fread(buffer.data(), 1, n, f) == n && out.Write(buffer.data(), n);
            left -= ok ? n : 0;
        }
        // Reads one more byte to detect a file that grew.
        const bool longer = ok && fgetc(f) != EOF;
        fclose(f);
        if (!ok || longer) {
            // A message already in *error is kept; otherwise the file is reported as changed.
            if (error->empty()) *error = readyFile + " changed while the setup was built";
            return false;
        }
        return true;
    }
    unsigned char head[4];
    // The header holds the directory's offset, which is where the stream data ends.
    ovarc::WriteU32(head, static_cast<uint32_t>(dataEnd));
    if (!out.Write(head, sizeof head)) return false;
    // Streams are emitted in archive order, which matches the offsets Pack assigned.
    for (const Stream& s : streams)
        if (!spool.CopyTo(s.spool, s.offset, s.size, out, error)) return false;
    return out.Write(directory.data(), directory.size());
}

int Pack(const std::vector<Input>& inputs, const Options& options, Spool& spool, Archive* archive,
         std::string* error) {
    *archive = Archive();
    const size_t count = inputs.size();
    for (const Input& in : inputs) {
        // Early check on the listed sizes; Deflate checks again while reading.
        if (in.size > kFormatLimit) {
            *error = in.path + " is larger than 4 GB, which the format cannot hold";
            return kExitTooLarge;
        }
    }
    // A jobs value of 0 still yields one worker.
    std::vector<Worker> workers(std::max(1u, options.jobs));
    for (size_t t = 0; t < workers.size(); ++t) {
        Worker& w = workers[t];
        w.in.resize(kPiece);
        w.out.resize(kPiece);
    }
    FirstFailure failure;
    std::atomic<uint64_t> bytesRead{0};
    std::atomic<size_t> filesDone{0};
    const std::function<void()> tick = [&] {
        if (options.progress) options.progress(filesDone.load(), bytesRead.load());
    };

    // Equal bytes: only files of one size can be equal; of those, equal
    // CRC-32s are compared in full against the first of their kind.
    std::map<uint64_t, size_t> sizes;
    // For example, sizes 10, 10 and 20 make indexes 0 and 1 candidates and leave 2 alone.
    for (const Input& in : inputs) ++sizes[in.size];
    std::vector<size_t> candidates;
    for (size_t i = 0; i < count; ++i)
        if (sizes[inputs[i].size] > 1) candidates.push_back(i);
    std::vector<uint32_t> crcs(count, 0);
    if (!candidates.empty()) {
        // Only SameBytes uses the second buffer.
        for (Worker& w : workers) w.other.resize(kPiece);
        ForEach(candidates.size(), workers, failure, tick, [&](size_t k, Worker& w) {
            std::string why;
            if (!Crc(inputs[candidates[k]].path, w, &crcs[candidates[k]], &why)) failure.Set(candidates[k], kExitIo, why);
        });
        if (failure.Failed()) return failure.Code(error);
    }
    // first[i]: the first earlier file of the same size and CRC-32, or i.
    std::vector<size_t> first(count);
    {
        std::map<std::pair<uint64_t, uint32_t>, size_t> seen;
        for (size_t i = 0; i < count; ++i) first[i] = i;
        for (size_t i : candidates) {
            // emplace keeps an existing entry, so first[i] is the earliest candidate with the same
            // size and CRC. For example, candidates 0, 1 and 4 with one key give first = 0 for
            // each.
            auto it = seen.emplace(std::make_pair(inputs[i].size, crcs[i]), i).first;
            first[i] = it->second;
        }
    }
    std::vector<size_t> pairs;
    for (size_t i : candidates)
        if (first[i] != i) pairs.push_back(i);
    std::vector<unsigned char> equal(count, 0);
    // Each file is compared only with its first; each work writes its own slot of equal.
    ForEach(pairs.size(), workers, failure, tick, [&](size_t k, Worker& w) {
        const size_t i = pairs[k];
        bool same = false;
        std::string why;
        if (!SameBytes(inputs[first[i]].path, inputs[i].path, w, &same, &why)) failure.Set(i, kExitIo, why);
        equal[i] = same ? 1 : 0;
    });
    if (failure.Failed()) return failure.Code(error);
    // owner[i]: the entry whose stream entry i uses (itself when it has its own).
    std::vector<size_t> owner(count);
    std::vector<size_t> distinct;
    // Runs in index order, so owner[first[i]] is already final when it is read.
    for (size_t i = 0; i < count; ++i) {
        owner[i] = i;
        if (first[i] != i) {
            if (equal[i]) {
                owner[i] = owner[first[i]];
            } else {
                // Same size and CRC-32, other bytes: compare with each distinct one of the kind.
                for (size_t d : distinct) {
                    // first[i] is skipped because it already compared unequal. For example, if
                    // files 0, 2 and 5 share size and CRC, 2 differs from 0, and 5 differs from 0
                    // but equals 2, then owner[5] becomes 2.
                    if (inputs[d].size != inputs[i].size || crcs[d] != crcs[i] || d == first[i]) continue;
                    bool same = false;
                    // Runs on this thread with the first worker's buffers, whose second buffer is
                    // still sized.
                    if (!SameBytes(inputs[d].path, inputs[i].path, workers[0], &same, error)) return kExitIo;
                    if (same) {
                        owner[i] = d;
                        break;
                    }
                }
            }
        }
        if (owner[i] == i) distinct.push_back(i);
    }

    // The distinct contents, compressed on every thread into its spool file.
    for (size_t t = 0; t < workers.size(); ++t) {
        // One spool per worker index; spool.File returns the same file to later archives of the
        // build.
        workers[t].spool = spool.File(t, error);
        if (!workers[t].spool) return kExitIo;
        // Appends after the streams of archives packed earlier.
        fseek(workers[t].spool, 0, SEEK_END);
    }
    // Spool files are shared by the archives of one build: each continues where the last ended.
    for (size_t t = 0; t < workers.size(); ++t) {
        FILE* f = workers[t].spool;
#ifdef _WIN32
        const __int64 at = _ftelli64(f);
#else
        const off_t at = ftello(f);
#endif
        workers[t].spoolSize = at < 0 ? 0 : static_cast<uint64_t>(at);
    }
    std::vector<Stream> streams(count);
    std::vector<uint64_t> sizesRead(count, 0);
    std::atomic<uint64_t> packedTotal{0};
    // The second buffers are no longer needed, so their memory is released before deflating.
    for (Worker& w : workers) w.other.clear(), w.other.shrink_to_fit();
    ForEach(distinct.size(), workers, failure, tick, [&](size_t k, Worker& w) {
        const size_t i = distinct[k];
        std::string why;
        // The worker's index, taken by pointer arithmetic, also names its spool; workers is never
        // resized during ForEach.
        const size_t t = static_cast<size_t>(&w - workers.data());
        streams[i].spool = static_cast<uint32_t>(t);
        const int rc = Deflate(inputs[i].path, w, bytesRead, packedTotal, &streams[i], &sizesRead[i], &why);
        if (rc != kExitOk) failure.Set(i, rc, why);
        ++filesDone;
    });
    // Flushed so CopyTo's reads see every byte; the failure is set at index count, so any input's
    // failure takes precedence.
    for (Worker& w : workers)
        if (w.spool && fflush(w.spool) != 0 && !failure.Failed())
            failure.Set(count, kExitIo, "cannot write a temporary file beside the output (disk full?)");
    if (failure.Failed()) return failure.Code(error);

    // The layout: distinct streams in directory order from offset 4, then the directory.
    uint64_t offset = ovarc::kHeaderSize;
    std::vector<uint64_t> offsets(count, 0);
    std::vector<unsigned char>& dir = archive->directory;
    // The directory starts with the entry count.
    Put(&dir, static_cast<uint32_t>(count));
    uint64_t shared = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t o = owner[i];
        if (o == i) {
            // Offsets are assigned to distinct streams in directory order, the order Write copies
            // them.
            offsets[i] = offset;
            offset += streams[i].size;
            archive->streams.push_back(streams[i]);
        } else {
            ++archive->shared;
            // Duplicates are never read, so their unpacked bytes are added to the progress at the
            // end.
            shared += sizesRead[o];
        }
        const std::string& name = inputs[i].name;
        // Each entry starts with a single length byte, then the name's bytes.
        dir.push_back(static_cast<unsigned char>(name.size()));
        dir.insert(dir.end(), name.begin(), name.end());
        // A duplicate records its owner's offset, packed size and unpacked size.
        Put(&dir, static_cast<uint32_t>(offsets[o]));
        Put(&dir, streams[o].size);
        Put(&dir, static_cast<uint32_t>(sizesRead[o]));
        // One time for all three: the same files give the same archive on every
        // system (reading a file may move its access time; creation times differ).
        Put(&dir, inputs[i].time);
        Put(&dir, inputs[i].time);
        Put(&dir, inputs[i].time);
    }
    // The final check includes the directory, which follows the data.
    if (offset + dir.size() > kFormatLimit) {
        *error = "the archive would exceed 4 GB, which the format cannot address";
        return kExitTooLarge;
    }
    // The directory begins where the data ends.
    archive->dataEnd = offset;
    archive->entries = count;
    // Final progress: every file done and every byte counted, including duplicates.
    filesDone = count;
    bytesRead += shared;
    tick();
    return kExitOk;
}

// Reads the header's directory offset, then takes everything from that offset to the file's end as
// the directory.
int ReadyArchive(const std::string& path, Archive* archive, std::string* error) {
    *archive = Archive();
    FILE* f = files::Open(path, "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return kExitIo;
    }
    unsigned char head[4];
    bool ok = fread(head, 1, 4, f) == 4;
    const uint32_t directoryOffset = ovarc::ReadU32(head);
    ok = ok && Seek(f, directoryOffset);
    std::vector<unsigned char> buffer(kCopyPiece);
    size_t n = 0;
    while (ok && (n = fread(buffer.data(), 1, buffer.size(), f)) > 0)
        archive->directory.insert(archive->directory.end(), buffer.data(), buffer.data() + n);
    ok = ok && !ferror(f);
    fclose(f);
    // The directory must at least hold its count field.
    if (!ok || archive->directory.size() < ovarc::kCountSize) {
        *error = "cannot read " + path;
        return kExitIo;
    }
    archive->readyFile = path;
    // The total number of bytes Write will copy from the file.
    archive->readySize = static_cast<uint64_t>(directoryOffset) + archive->directory.size();
    archive->dataEnd = directoryOffset;
    archive->entries = ovarc::ReadU32(archive->directory.data());
    return kExitOk;
}

FileOutput::~FileOutput() {
    if (file_) fclose(file_);
}

bool FileOutput::Open(const std::string& path, std::string* error) {
    file_ = files::CreateFresh(path, error);
    if (!file_) return false;
    // Full buffering of 1 MiB for the large sequential writes.
    setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool FileOutput::Write(const unsigned char* data, size_t size) {
    // failed_ stays set once any write fails; written still advances, so Patch's seek back stays
    // in step.
    if (failed_ || (size && fwrite(data, 1, size, file_) != size)) failed_ = true;
    written += size;
    return !failed_;
}

bool FileOutput::Patch(uint64_t at, const unsigned char* data, size_t size) {
    // Overwrites bytes at an earlier position, then seeks back to written so later writes append.
    if (failed_ || !Seek(file_, at) || fwrite(data, 1, size, file_) != size || !Seek(file_, written))
        failed_ = true;
    return !failed_;
}

bool FileOutput::Close() {
    if (!file_) return false;
    // file_ is cleared so the destructor does not close it again; the result also fails if any
    // earlier write failed.
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    return closed && !failed_;
}

}  // namespace packer

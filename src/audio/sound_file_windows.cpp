// Sound files on Windows, through the system's own decoder, Media
// Foundation's source reader: WAV (every PCM width, float,
// WAVE_FORMAT_EXTENSIBLE), FLAC and whatever else the system decodes. It
// reads the program's own descriptor (or the bytes of a stream) through a
// COM stream of this file's, so that what was opened is what is decoded.
//
// Media Foundation is loaded when a sound file is first met, not at every
// start, so that the program needs only the DLLs every Windows has and a
// tape's conversion starts as fast as without it; Windows editions without
// it (the "N" ones) are told so.
//
// Samples are made floats as the Linux build's libsndfile makes them (the
// same values, to the bit), so that both builds decode a sound alike.
#include "audio/sound_file.hpp"

#include "audio/sample_kinds.hpp"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objidl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A COM interface pointer, released when it goes.
template <typename T>
class com_ptr {
public:
    com_ptr() = default;
    ~com_ptr() { reset(); }
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** out() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr)
            p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// The calls of Media Foundation's (and COM's) that this file makes,
// loaded once.
struct media_calls {
    bool tried = false;
    HMODULE ole32 = nullptr, mfplat = nullptr, mfreadwrite = nullptr;
    HRESULT(WINAPI* co_initialize)(void*, DWORD) = nullptr;
    void(WINAPI* co_uninitialize)() = nullptr;
    HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* byte_stream_on_stream)(IStream*, IMFByteStream**) = nullptr;
    HRESULT(WINAPI* create_reader)(IMFByteStream*, IMFAttributes*, IMFSourceReader**) = nullptr;
};
media_calls mf;

template <typename Call>
bool find_call(Call& call, HMODULE library, const char* name) {
    // GetProcAddress gives every call one type; each is cast to its own.
    call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return call != nullptr;
}

bool load_media_foundation(const char*& why) {
    if (!mf.tried) {
        mf.tried = true;
        // From the system's folder only, never from beside the file.
        mf.ole32 = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        mf.mfplat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        mf.mfreadwrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        const bool all = mf.ole32 != nullptr && mf.mfplat != nullptr && mf.mfreadwrite != nullptr &&
                         find_call(mf.co_initialize, mf.ole32, "CoInitializeEx") &&
                         find_call(mf.co_uninitialize, mf.ole32, "CoUninitialize") &&
                         find_call(mf.startup, mf.mfplat, "MFStartup") &&
                         find_call(mf.shutdown, mf.mfplat, "MFShutdown") &&
                         find_call(mf.create_media_type, mf.mfplat, "MFCreateMediaType") &&
                         find_call(mf.byte_stream_on_stream, mf.mfplat, "MFCreateMFByteStreamOnStream") &&
                         find_call(mf.create_reader, mf.mfreadwrite, "MFCreateSourceReaderFromByteStream");
        if (!all)
            mf.create_reader = nullptr;
    }
    why = "Media Foundation (mfplat.dll, mfreadwrite.dll; the Media Feature Pack on Windows N) cannot be "
          "loaded to read it";
    return mf.create_reader != nullptr;
}

// The reason for a failure of Media Foundation's, as people read it.
const char* media_error_text(HRESULT result) {
    switch (result) {
    case MF_E_UNSUPPORTED_BYTESTREAM_TYPE:
    case MF_E_INVALID_FILE_FORMAT:
        return "Media Foundation does not read it as sound";
    case MF_E_INVALIDMEDIATYPE:
    case MF_E_TOPO_CODEC_NOT_FOUND:
    case MF_E_TRANSFORM_NOT_POSSIBLE_FOR_CURRENT_MEDIATYPE_COMBINATION:
        return "Windows has no decoder for its sound";
    case MF_E_INVALIDSTREAMNUMBER:
        return "it holds no sound";
    case E_OUTOFMEMORY:
        return "there is not enough memory to read it";
    default:
        return "Media Foundation cannot read it";
    }
}

// A lock held while it lives (std::mutex would bring the runtime's
// exceptions).
class held {
public:
    explicit held(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~held() { ReleaseSRWLockExclusive(&lock_); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;

private:
    SRWLOCK& lock_;
};

// What Media Foundation reads: the descriptor, or bytes in memory, as a
// COM stream. Media Foundation may read it from a thread of its own.
class source_stream final : public IStream {
public:
    source_stream(const os_file* file, const std::uint8_t* bytes, std::size_t size)
        : file_(file), bytes_(bytes), size_(static_cast<std::int64_t>(size)) {}
    source_stream(const source_stream&) = delete;
    source_stream& operator=(const source_stream&) = delete;

    // Why a read or a seek of the file failed, or null: Media Foundation
    // would tell only that it failed.
    const char* failed() {
        const held hold(lock_);
        return failed_;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (id == IID_IUnknown || id == IID_ISequentialStream || id == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        const held hold(lock_);
        ULONG total = 0;
        if (file_ == nullptr) {
            const std::int64_t left = std::max<std::int64_t>(0, size_ - position_);
            total = static_cast<ULONG>(std::min<std::int64_t>(left, count));
            if (total > 0)
                std::memcpy(buffer, bytes_ + position_, total);
        } else if (!seek_to(*file_, position_)) {
            failed_ = last_error_text();
            return STG_E_READFAULT;
        } else {
            while (total < count) {
                const std::int64_t got = read_some(*file_, static_cast<char*>(buffer) + total, count - total);
                if (got < 0) {
                    failed_ = last_error_text();
                    return STG_E_READFAULT;
                }
                if (got == 0)
                    break;
                total += static_cast<ULONG>(got);
            }
        }
        position_ += total;
        if (read != nullptr)
            *read = total;
        return total == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        const held hold(lock_);
        std::int64_t from = 0;
        if (origin == STREAM_SEEK_CUR)
            from = position_;
        else if (origin == STREAM_SEEK_END) {
            from = size_of();
            if (from < 0)
                return STG_E_SEEKERROR;
        } else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // `from` is never negative, so only a move forward can overflow.
        const std::int64_t move_by = move.QuadPart;
        if (move_by > 0 ? from > INT64_MAX - move_by : from + move_by < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = from + move_by;
        if (now != nullptr)
            now->QuadPart = static_cast<ULONGLONG>(position_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        const held hold(lock_);
        const std::int64_t size = size_of();
        if (size < 0)
            return STG_E_ACCESSDENIED;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<ULONGLONG>(size);
        stat->grfMode = STGM_READ;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~source_stream() = default;

    std::int64_t size_of() {
        if (file_ == nullptr)
            return size_;
        const std::int64_t size = measure_size(*file_);
        if (size < 0)
            failed_ = last_error_text();
        return size;
    }

    LONG references_ = 1;
    SRWLOCK lock_ = SRWLOCK_INIT;
    const os_file* file_;
    const std::uint8_t* bytes_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    const char* failed_ = nullptr;
};

}  // namespace

struct sound_handle {
    bool com_started = false;
    bool media_started = false;
    source_stream* stream = nullptr;  // one reference, this handle's
    com_ptr<IMFByteStream> byte_stream;
    com_ptr<IMFSourceReader> reader;
    sample_kind kind = sample_kind::signed16;
    std::size_t frame_bytes = 0;
    // Bytes of samples handed on and not yet read.
    std::vector<std::uint8_t> pending;
    std::size_t pending_at = 0;
    bool ended = false;
};

void sound_closer::operator()(sound_handle* handle) const {
    // The reader first, which holds the byte stream, which holds the stream.
    handle->reader.reset();
    handle->byte_stream.reset();
    if (handle->stream != nullptr)
        handle->stream->Release();
    if (handle->media_started)
        mf.shutdown();
    if (handle->com_started)
        mf.co_uninitialize();
    delete handle;
}

bool reads_sound() {
    return true;
}

namespace {

// The kind of samples of a PCM or float type, false where this file does
// not convert them.
bool kind_of(IMFMediaType* type, sample_kind& kind, std::size_t& frame_bytes, int& channels, int& rate) {
    GUID subtype{};
    UINT32 count = 0, per_second = 0, align = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &count)) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &per_second)) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, &align)) || count == 0 || count > 4096 ||
        per_second == 0 || per_second > INT32_MAX || align % count != 0)
        return false;
    // The container's width: 24 valid bits in 32 are read as 32, as they
    // stand in the high bits.
    const UINT32 width = align / count;
    if (subtype == MFAudioFormat_PCM && width >= 1 && width <= 4) {
        const sample_kind kinds[] = {sample_kind::unsigned8, sample_kind::signed16, sample_kind::signed24,
                                     sample_kind::signed32};
        kind = kinds[width - 1];
    } else if (subtype == MFAudioFormat_Float && (width == 4 || width == 8))
        kind = width == 4 ? sample_kind::float32 : sample_kind::float64;
    else
        return false;
    frame_bytes = align;
    channels = static_cast<int>(count);
    rate = static_cast<int>(per_second);
    return true;
}

// How many bits of each sample a kind keeps.
int precision_of(sample_kind kind) {
    switch (kind) {
    case sample_kind::unsigned8:
        return 8;
    case sample_kind::signed16:
        return 16;
    case sample_kind::signed24:
    case sample_kind::float32:
        return 24;
    case sample_kind::signed32:
        return 32;
    case sample_kind::float64:
        return 53;
    }
    return 0;
}

// Asks the reader for samples this file converts: of the kinds it offers
// for the sound, the one that keeps the most of it (the first of those
// that keep as much: the file's own), else decoded to float, or else to
// PCM. A decoder may offer a narrower kind first (wine gives a 24-bit
// FLAC as 16 bits, then as float).
HRESULT choose_samples(IMFSourceReader* reader) {
    const DWORD audio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    com_ptr<IMFMediaType> best;
    int best_precision = 0;
    HRESULT result = S_OK;
    for (DWORD index = 0; index < 64; ++index) {
        com_ptr<IMFMediaType> native;
        result = reader->GetNativeMediaType(audio, index, native.out());
        if (FAILED(result))
            break;
        sample_kind kind{};
        std::size_t frame_bytes = 0;
        int channels = 0, rate = 0;
        if (kind_of(native.get(), kind, frame_bytes, channels, rate) && precision_of(kind) > best_precision) {
            best_precision = precision_of(kind);
            native.get()->AddRef();
            *best.out() = native.get();
        }
    }
    if (best.get() == nullptr && result != MF_E_NO_MORE_TYPES)
        return result;
    if (best.get() != nullptr && SUCCEEDED(reader->SetCurrentMediaType(audio, nullptr, best.get())))
        return S_OK;
    for (const GUID& subtype : {MFAudioFormat_Float, MFAudioFormat_PCM}) {
        com_ptr<IMFMediaType> wanted;
        result = mf.create_media_type(wanted.out());
        if (FAILED(result))
            return result;
        wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        wanted->SetGUID(MF_MT_SUBTYPE, subtype);
        result = reader->SetCurrentMediaType(audio, nullptr, wanted.get());
        if (SUCCEEDED(result))
            return result;
    }
    return result;
}

// Opens `stream` (whose reference `sound` takes) as sound.
bool open_stream(source_stream* stream, sound_file& sound) {
    const char* why = "";
    if (!load_media_foundation(why)) {
        stream->Release();
        sound.why = why;
        return false;
    }
    sound.handle.reset(new sound_handle);
    sound_handle& handle = *sound.handle;
    handle.stream = stream;
    auto fail = [&](HRESULT result) {
        const char* failed = handle.stream->failed();
        sound.why = failed != nullptr ? failed : media_error_text(result);
        sound.handle.reset();
        return false;
    };
    // COM as Media Foundation needs it; a thread that has it already in
    // another model keeps it.
    const HRESULT com = mf.co_initialize(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE)
        return fail(com);
    handle.com_started = SUCCEEDED(com);
    HRESULT result = mf.startup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(result))
        return fail(result);
    handle.media_started = true;
    result = mf.byte_stream_on_stream(stream, handle.byte_stream.out());
    if (FAILED(result))
        return fail(result);
    result = mf.create_reader(handle.byte_stream.get(), nullptr, handle.reader.out());
    if (FAILED(result))
        return fail(result);
    // The first sound alone; any picture or other stream is passed over.
    handle.reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    result = handle.reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM), TRUE);
    if (FAILED(result))
        return fail(result);
    result = choose_samples(handle.reader.get());
    if (FAILED(result))
        return fail(result);
    com_ptr<IMFMediaType> type;
    result = handle.reader->GetCurrentMediaType(static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM), type.out());
    if (FAILED(result))
        return fail(result);
    if (!kind_of(type.get(), handle.kind, handle.frame_bytes, sound.channels, sound.rate)) {
        sound.handle.reset();
        sound.why = "Windows decodes its sound to samples of a kind this program does not read";
        return false;
    }
    // Media Foundation tells a duration, not the header's count of frames.
    sound.frames = -1;
    return true;
}

// Takes the next piece of samples from the reader into `pending`; false,
// with `sound.why`, where it fails.
bool take_samples(sound_file& sound) {
    sound_handle& handle = *sound.handle;
    auto fail = [&](HRESULT result) {
        const char* failed = handle.stream->failed();
        sound.why = failed != nullptr ? failed : media_error_text(result);
        return false;
    };
    // The bytes of an incomplete frame stay for the next piece.
    handle.pending.erase(handle.pending.begin(),
                         handle.pending.begin() + static_cast<std::ptrdiff_t>(handle.pending_at));
    handle.pending_at = 0;
    DWORD flags = 0;
    com_ptr<IMFSample> sample;
    HRESULT result = handle.reader->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM), 0, nullptr,
                                               &flags, nullptr, sample.out());
    if (FAILED(result))
        return fail(result);
    if ((flags & MF_SOURCE_READERF_ERROR) != 0)
        return fail(E_FAIL);
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
        com_ptr<IMFMediaType> type;
        sample_kind kind{};
        std::size_t frame_bytes = 0;
        int channels = 0, rate = 0;
        if (FAILED(handle.reader->GetCurrentMediaType(static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM),
                                                      type.out())) ||
            !kind_of(type.get(), kind, frame_bytes, channels, rate) || kind != handle.kind ||
            channels != sound.channels || rate != sound.rate) {
            sound.why = "its sound changes its format partway";
            return false;
        }
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0)
        handle.ended = true;
    if (sample.get() == nullptr)
        return true;
    com_ptr<IMFMediaBuffer> buffer;
    result = sample->ConvertToContiguousBuffer(buffer.out());
    if (FAILED(result))
        return fail(result);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    result = buffer->Lock(&bytes, nullptr, &length);
    if (FAILED(result))
        return fail(result);
    handle.pending.insert(handle.pending.end(), bytes, bytes + length);
    buffer->Unlock();
    return true;
}

}  // namespace

// Media Foundation tells a kind it cannot decode from one it does not know
// by codes that differ from one Windows to the next, and wine's by none:
// what it opens is what it knows.
bool library_knows_sound(const std::uint8_t* head, std::size_t count) {
    sound_file sound;
    return count > 0 && open_sound_bytes(head, count, sound);
}

bool open_sound(const os_file& file, sound_file& sound) {
    return open_stream(new source_stream(&file, nullptr, 0), sound);
}

bool open_sound_bytes(const std::uint8_t* data, std::size_t size, sound_file& sound) {
    return open_stream(new source_stream(nullptr, data, size), sound);
}

std::int64_t read_sound(sound_file& sound, float* samples, std::int64_t frames) {
    sound_handle& handle = *sound.handle;
    const auto channels = static_cast<std::size_t>(sound.channels);
    std::int64_t done = 0;
    while (done < frames) {
        const std::size_t whole = (handle.pending.size() - handle.pending_at) / handle.frame_bytes;
        if (whole == 0) {
            if (handle.ended)
                break;
            if (!take_samples(sound))
                return -1;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(whole, static_cast<std::size_t>(frames - done));
        const std::uint8_t* in = handle.pending.data() + handle.pending_at;
        samples_to_floats(in, take * channels, handle.kind, samples + static_cast<std::size_t>(done) * channels);
        handle.pending_at += take * handle.frame_bytes;
        done += static_cast<std::int64_t>(take);
    }
    return done;
}

bool rewind_sound(sound_file& sound) {
    sound_handle& handle = *sound.handle;
    PROPVARIANT start;
    std::memset(&start, 0, sizeof start);
    start.vt = VT_I8;
    start.hVal.QuadPart = 0;
    if (FAILED(handle.reader->SetCurrentPosition(GUID_NULL, start)))
        return false;
    handle.pending.clear();
    handle.pending_at = 0;
    handle.ended = false;
    return true;
}

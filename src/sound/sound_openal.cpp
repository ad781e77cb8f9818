// SPDX-License-Identifier: GPL-3.0-or-later
// OpenAL sound backend: owns the output device, its one context, the buffers
// made for the assets and the sources the sound system starts. The sound
// libraries' own complaints (OpenAL Soft's, and ALSA's when OpenAL Soft probes
// a machine without a sound card) reach our log, not the terminal.
#include "sound/sound_backend.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace {

// ---- The sound libraries' messages ----
//
// ALSA prints its errors on standard error unless a handler is installed;
// OpenAL Soft loads ALSA itself, so the handler is set through the same
// shared library before the device opens. OpenAL Soft's own error lines are
// turned off for the process (unless the user asks for them with
// ALSOFT_LOGLEVEL); the WARN about the device says what failed.

// Lines of the library kept while a device opens, and how many there were.
struct LibraryMessages {
    std::mutex mutex;
    bool opening = false;
    std::string first;
    int count = 0;
    int logged_later = 0; // lines logged after start-up, at most LATER_LIMIT
};
constexpr int LATER_LIMIT = 5;

LibraryMessages& library_messages() {
    static LibraryMessages messages;
    return messages;
}

// The signature of ALSA's snd_lib_error_handler_t.
void alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
    (void)file;
    (void)line;
    (void)function;
    (void)error;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LibraryMessages& m = library_messages();
    std::lock_guard hold(m.mutex);
    if(m.opening) {
        if(m.count++ == 0)
            m.first = text;
    } else if(m.logged_later < LATER_LIMIT) {
        m.logged_later++;
        log_warn("Sound library: %s", text);
    }
}

using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetHandler = int (*)(AlsaHandler);

void route_library_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0); // kept when the user set it
        // The library OpenAL Soft loads for ALSA output; absent without ALSA.
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if(!alsa)
            return;
        if(auto set = reinterpret_cast<AlsaSetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(alsa_message);
    });
}

// What the library said while the device opened: "" when it said nothing.
std::string library_said() {
    LibraryMessages& m = library_messages();
    std::lock_guard hold(m.mutex);
    m.opening = false;
    if(m.count == 0)
        return "";
    std::string said = "the sound library said: " + m.first;
    if(m.count > 1)
        said += " (and " + std::to_string(m.count - 1) + " lines more)";
    return said;
}

// Plays 16-bit mono sounds through OpenAL. sound_openal_open makes a context current before it
// builds the backend, because the al calls in the methods act on the current context. The name
// from buffer_create goes into source_start, whose own result then identifies the source for
// source_stopped, source_move and source_delete. Both creators return 0 on failure. Buffers are
// recorded and deleted with the backend; sources are not recorded, so ending one is up to the
// caller through source_delete.
class OpenAlBackend final : public SoundBackend {
  public:
    OpenAlBackend(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}

    ~OpenAlBackend() override {
        if(!buffers_.empty())
            alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
        // A context must not be current when destroyed, and the device closes only once its
        // contexts are gone. The buffers go first because deleting them needs the context.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    OpenAlBackend(const OpenAlBackend&) = delete;
    OpenAlBackend& operator=(const OpenAlBackend&) = delete;

    uint32_t buffer_create(std::span<const int16_t> mono, int sample_rate) override {
        // The byte count is an ALsizei: longer sounds than it can name are refused.
        if(mono.empty() || mono.size() > static_cast<size_t>(INT32_MAX / 2))
            return 0;
        // OpenAL keeps an error until it is read, so a stale one is cleared here or it would pass
        // for a failure below.
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if(alGetError() != AL_NO_ERROR)
            return 0;
        // Two bytes a sample: the longest accepted span, 1073741823 samples, makes 2147483646
        // bytes.
        alBufferData(buffer, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * 2), sample_rate);
        if(alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &buffer);
            return 0;
        }
        buffers_.push_back(buffer);
        return buffer;
    }

    uint32_t source_start(const SoundSourceStart& s) override {
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if(alGetError() != AL_NO_ERROR)
            return 0;
        alSourcef(source, AL_PITCH, 1.0F);
        alSourcef(source, AL_GAIN, 1.0F);
        alSourcef(source, AL_REFERENCE_DISTANCE, s.ref_distance);
        alSourcef(source, AL_MAX_DISTANCE, s.max_distance);
        alSourcefv(source, AL_POSITION, s.position);
        alSourcei(source, AL_SOURCE_RELATIVE, s.relative ? AL_TRUE : AL_FALSE);
        const ALfloat still[3] = {0, 0, 0};
        alSourcefv(source, AL_VELOCITY, still);
        alSourcei(source, AL_LOOPING, AL_FALSE);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(s.buffer));
        alSourcePlay(source);
        // The first error sticks, so this one check covers every call since the source was
        // generated.
        if(alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source);
            return 0;
        }
        return source;
    }

    bool source_stopped(uint32_t source) override {
        // A failed query leaves this value untouched, so an invalid name counts as stopped.
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }

    void source_move(uint32_t source, const float position[3], const float velocity[3]) override {
        alSourcefv(source, AL_POSITION, position);
        alSourcefv(source, AL_VELOCITY, velocity);
    }

    void source_delete(uint32_t source) override {
        ALuint name = source;
        alDeleteSources(1, &name);
    }

    void listener_place(const float position[3], const float velocity[3], const float at[3],
                        const float up[3]) override {
        alListenerfv(AL_POSITION, position);
        alListenerfv(AL_VELOCITY, velocity);
        const ALfloat orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
        alListenerfv(AL_ORIENTATION, orientation);
    }

    void listener_gain(float gain) override { alListenerf(AL_GAIN, gain); }

  private:
    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<ALuint> buffers_;
};

} // namespace

std::unique_ptr<SoundBackend> sound_openal_open(const char* device_name, std::string& failure) {
    route_library_messages();
    {
        LibraryMessages& m = library_messages();
        std::lock_guard hold(m.mutex);
        m.opening = true;
        m.first.clear();
        m.count = 0;
    }
    ALCdevice* device = alcOpenDevice(device_name);
    const std::string said = library_said();
    if(!device) {
        failure = said.empty() ? "Could not open sound device!" : "Could not open sound device! Sound is off; " + said;
        return nullptr;
    }
    if(!said.empty())
        log_info("Sound device opened; %s", said.c_str());
    ALCcontext* context = alcCreateContext(device, nullptr);
    if(!context || !alcMakeContextCurrent(context)) {
        if(context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        failure = "Could not enter sound device context!";
        return nullptr;
    }
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    return std::make_unique<OpenAlBackend>(device, context);
}

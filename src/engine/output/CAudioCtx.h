#pragma once
// The audio context of one controller channel. All sound of this system goes through the one
// process-wide audio renderer, and nothing ever writes to or plays a channel's own buffer; so the
// context opens no sound device at all. That keeps a machine without sound (or a sound device
// that refuses a second client) from costing the second channel its video output.
class CAudioCtx {
public:
    CAudioCtx() = default;
    virtual ~CAudioCtx() = default;
    CAudioCtx(const CAudioCtx&) = delete;
    CAudioCtx& operator=(const CAudioCtx&) = delete;

    // Binds the context to the channel's window. Always true: there is nothing to open.
    bool CreateDirectSound(const void* window) {
        m_pWindow = window;
        return true;
    }
    void Stop() {}

private:
    const void* m_pWindow = nullptr;
};

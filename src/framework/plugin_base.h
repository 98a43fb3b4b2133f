#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "framework/editor_form.h"
#include "framework/wave_format.h"

namespace tw {

// The class an effect derives from to be driven by the exports. It owns what
// every effect needs at the host boundary: 32 float parameters with a dirty
// flag for the host, the accepted sample formats and channel counts, the
// negotiated format, and the connected editor.
//
// The host's audio thread reads what its control thread writes (parameters,
// format, editor), so those fields are atomics with relaxed order: each value
// is read whole, in whatever state it has at that moment. The sample format
// and the channel count are one value, so that a reader never sees the one
// of a format with the other of another: the audio thread takes them
// together, once per block (GetFormat).
class TDelphiDirectXPluginBase {
 public:
  static constexpr int32_t kParamCount = 32;

  // The base part of every effect's construction: everything zero, masks 6
  // (float and 16-bit PCM) and 2 (mono), no editor.
  TDelphiDirectXPluginBase();
  virtual ~TDelphiDirectXPluginBase() = default;
  TDelphiDirectXPluginBase(const TDelphiDirectXPluginBase&) = delete;
  TDelphiDirectXPluginBase& operator=(const TDelphiDirectXPluginBase&) = delete;

  // Parameter slot at index (0 outside 0..31).
  double GetParam(int32_t index) const noexcept;
  // Stores the slot and marks the parameters dirty; an index outside 0..31
  // is ignored.
  void SetParam(int32_t index, float value) noexcept;

  void SetFormatMask(uint8_t mask) noexcept { FormatMask = mask; }
  uint8_t GetFormatMask() const noexcept { return FormatMask; }
  void SetChannelMask(uint8_t mask) noexcept { ChannelMask = mask; }
  uint8_t GetChannelMask() const noexcept { return ChannelMask; }

  // The negotiated sample format code and channel count, read together.
  struct TFormat {
    uint8_t SampleFormat;
    int32_t Channels;
  };
  TFormat GetFormat() const noexcept {
    const uint32_t f = Format.load(std::memory_order_relaxed);
    return {static_cast<uint8_t>(f & 0xFFu), static_cast<int32_t>(f >> 8)};
  }
  uint8_t GetSampleFormat() const noexcept { return GetFormat().SampleFormat; }
  int32_t GetChannels() const noexcept { return GetFormat().Channels; }
  int32_t GetSampleRate() const noexcept { return SampleRate.load(std::memory_order_relaxed); }
  TEditorForm* GetEditor() const noexcept { return Editor.load(std::memory_order_acquire); }

  // The slot table, in order.
  virtual int32_t ConnectEditor(TEditorForm* editor);
  virtual int32_t FocusEditor();
  virtual float GetParameter(int32_t index);
  virtual int32_t CheckInputFormat(const void* waveFormat);
  virtual int32_t SetInputFormat(const void* waveFormat);
  virtual int32_t SetParameter(int32_t index, float value);
  virtual int32_t GetParamsDirty();
  virtual int32_t SetParamsDirty(int32_t flag);
  // (slot 8 is the virtual constructor: the registration's factory)
  virtual void EditorConnected() {}
  virtual void ParameterToEditor(int32_t /*index*/, float /*value*/) {}
  virtual int32_t StartTransform() { return 0; }
  virtual int32_t StopTransform() { return 0; }
  virtual int32_t TransformInPlace(void* buffer, int32_t frames) = 0;

 private:
  std::array<std::atomic<float>, kParamCount> Params;
  std::atomic<bool> ParamsDirty{false};
  uint8_t FormatMask = 6;
  uint8_t ChannelMask = 2;
  std::atomic<uint32_t> Format{0};  // sample format code in the low byte, channel count above
  std::atomic<int32_t> SampleRate{0};
  std::atomic<TEditorForm*> Editor{nullptr};
};

// Makes a new effect instance (the registration's effect class).
using EffectFactory = TDelphiDirectXPluginBase* (*)();

}  // namespace tw

/*
 * Keeps the state an effect shares with the host: parameters, negotiated format and editor
 * pointer. The host's SetParameter stores the slot, raises the dirty flag and passes the value to
 * a connected editor, while SetParam stops after the flag. CheckInputFormat tests a format against
 * the masks; SetInputFormat stores what it is given without testing it, so the check has to come
 * first.
 */
#include "framework/plugin_base.h"

namespace tw {

TDelphiDirectXPluginBase::TDelphiDirectXPluginBase() {
  for (auto& p : Params) p.store(0.0f, std::memory_order_relaxed);
}

double TDelphiDirectXPluginBase::GetParam(int32_t index) const noexcept {
  if (index < 0 || index >= kParamCount) return 0.0;
  return Params[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

void TDelphiDirectXPluginBase::SetParam(int32_t index, float value) noexcept {
  if (index < 0 || index >= kParamCount) return;
  Params[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
  ParamsDirty.store(true, std::memory_order_relaxed);
}

int32_t TDelphiDirectXPluginBase::ConnectEditor(TEditorForm* editor) {
  // Stored before EditorConnected runs, so an override can already reach the form through
  // GetEditor.
  Editor.store(editor, std::memory_order_release);
  if (editor != nullptr) EditorConnected();
  return 0;
}

int32_t TDelphiDirectXPluginBase::FocusEditor() {
  if (TEditorForm* e = GetEditor()) {
    for (int32_t i = 0, n = e->ControlCount(); i < n; ++i) e->InvalidateControl(i);
  }
  return 0;
}

float TDelphiDirectXPluginBase::GetParameter(int32_t index) { return static_cast<float>(GetParam(index)); }

int32_t TDelphiDirectXPluginBase::CheckInputFormat(const void* waveFormat) {
  const WaveFormat f = ParseWaveFormat(waveFormat);
  // Bit n of the mask admits format code n: mask 6 has bits 1 and 2 set, so code 2 tests 1 << 2 =
  // 4 and passes, while code 0 tests 1 and is refused.
  if (f.Code > 7 || (FormatMask & (1u << f.Code)) == 0) return 0;
  switch (f.Channels) {
    case 1: return (ChannelMask & 2) ? -1 : 0;
    case 2: return (ChannelMask & 4) ? -1 : 0;
    default: return 0;
  }
}

int32_t TDelphiDirectXPluginBase::SetInputFormat(const void* waveFormat) {
  const WaveFormat f = ParseWaveFormat(waveFormat);
  // The record's channel count is 16 bits wide: it always fits above the code.
  const uint32_t channels = static_cast<uint32_t>(f.Channels < 0 ? 0 : (f.Channels > 0xFFFF ? 0xFFFF : f.Channels));
  // Stereo 16-bit PCM packs to 2 | (2 << 8) = 0x0202.
  Format.store(static_cast<uint32_t>(f.Code) | (channels << 8), std::memory_order_relaxed);
  SampleRate.store(f.SampleRate, std::memory_order_relaxed);
  return 0;
}

int32_t TDelphiDirectXPluginBase::SetParameter(int32_t index, float value) {
  if (index < 0 || index >= kParamCount) return 0;
  SetParam(index, value);
  if (GetEditor() != nullptr) ParameterToEditor(index, value);
  // Raised again in case ParameterToEditor lowered it.
  ParamsDirty.store(true, std::memory_order_relaxed);
  return 0;
}

int32_t TDelphiDirectXPluginBase::GetParamsDirty() { return ParamsDirty.load(std::memory_order_relaxed) ? -1 : 0; }

int32_t TDelphiDirectXPluginBase::SetParamsDirty(int32_t flag) {
  ParamsDirty.store(flag != 0, std::memory_order_relaxed);
  return 0;
}

}  // namespace tw

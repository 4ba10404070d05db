#pragma once
// Time zone of the stand-in layer: the standard bias in minutes, as the camera tools expect it
// (UTC = local time + bias; so UTC+8 gives -480).
namespace kxp {

int StandardBiasMinutes();

}  // namespace kxp

#pragma once
// The lens server's base address is built at its first use and kept; replacing the
// deployment's values (tests, tools) has it built again from the new ones.

namespace VCam::Constants::Network {

void forgetLensServerUrl();

}  // namespace VCam::Constants::Network

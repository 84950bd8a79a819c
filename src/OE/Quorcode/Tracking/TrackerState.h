#pragma once
// What a code tracking state holds, read without its definition: whether
// the code's appearance is still to be captured, and the model followed.

#include "src/OE/Common/PrivateData.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/Quorcode/Tracker.h"

namespace OE::Quorcode {

bool capturePending(const PrivateData<InternalState>& state);
const NFT::ParametricModel* trackedModel(const PrivateData<InternalState>& state);

}  // namespace OE::Quorcode

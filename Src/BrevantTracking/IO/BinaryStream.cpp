#include "Src/BrevantTracking/IO/BinaryStream.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV::IO {

BinaryStream::BinaryStream() { Detail::ObjectDetails::setClass<BinaryStream>(*this); }

bool BinaryStream::canRead() const { return false; }
bool BinaryStream::canWrite() const { return false; }
void BinaryStream::flush() {}
void BinaryStream::close() {}
std::size_t BinaryStream::readBuffer(void*, std::size_t, std::size_t) { return 0; }
std::size_t BinaryStream::writeBuffer(void const*, std::size_t, std::size_t) { return 0; }

BV_REGISTER_CLASS(BinaryStream)

}  // namespace BV::IO

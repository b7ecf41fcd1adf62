// Types of the bus model and the DVM message family that port protocols pass
// through; the bus model defines them.
#pragma once

#include <cstdint>

namespace pv {

enum accessType : int32_t;
enum accessMode : int32_t;

class TransactionAttributes;
struct PVBusSlaveRegionInfo;
struct slave_config_t;
class RemapRequest;
struct DVMNodeRecord;
class AccessRead;
class AccessWrite;
template <class Access>
class DownstreamRequest;
class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;
// Passed with a device's "revokePrefetch"; the bus slave needs only the range.
class RevokeTransaction;

} // namespace pv

namespace ACE {
class SnoopRequest;
}

namespace DVM {

// The answer to a DVM message delivery; a larger value is a worse answer.
enum error_response_t : int32_t;

class Message;
class DownstreamVisitor;
class UpstreamVisitor;

} // namespace DVM

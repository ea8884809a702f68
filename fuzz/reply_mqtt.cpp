// The MQTT link's reply: the payload of the last message on the reply topic, as ComPacket frames
// it into its buffer, and the verdict taken from it.
#include "exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::fuzz::exchangeOverMqtt(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

#include "setupapi_search.h"

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumo {

namespace {

// GUID_DEVINTERFACE_USB_DEVICE, spelled out so no header has to define it.
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Destroys the device information set on every way out of the search.
struct DeviceInfoSet {
    HDEVINFO set;
    ~DeviceInfoSet() { SetupDiDestroyDeviceInfoList(set); }
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

void SetupApiSearch::SearchDevice(std::vector<std::string>& list) {
    const HDEVINFO set = SetupDiGetClassDevsA(&kUsbDeviceInterface, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    const DeviceInfoSet guard{set};
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data;
        std::memset(&data, 0, sizeof(data));
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, index, &data)) break;

        // The first call only reports the size the detail takes.
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) break;
        std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, FreeDeleter> detail(
            static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::calloc(1, size)));
        if (!detail) break;
        // cbSize is the fixed part's size, not the allocation's.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail.get(), size, nullptr, nullptr))
            break;
        const size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        list.emplace_back(detail->DevicePath, strnlen(detail->DevicePath, room));
    }
}

std::unique_ptr<UsbSearch> systemUsbSearch(const std::string&, const std::string&) {
    return std::make_unique<SetupApiSearch>();
}

}  // namespace lumo

#!/usr/bin/python3
"""Writes large.json beside this script: a gateway with 250 controllers.

The controllers fill every port group (Internal, Com 1 to Com 3, virtual and
custom ones), with a mix of on-line, off-line and conflicting slots, so the
wizard's list, grouping and polling can be tried at size. The output is
deterministic; run again after changing this script and commit both.
"""

import json
import os

PORT_SIZES = [(0, 10), (1, 100), (2, 80), (3, 40)]  # (com_port, controllers)
VIRTUAL = 10
CUSTOM = 10
IP_BASE = (192 << 24) | (168 << 16) | (10 << 8)  # 192.168.10.0


def controller(n, com_port, addr):
    # Every seventh slot is off line, every 29th reports an address conflict.
    online = n % 7 != 3
    conflict = not online and n % 29 == 10
    return {
        "unit_name": f"Unit {n:03d}" if n % 50 else f"Unité {n:03d}",
        "serial_number": f"SN-{n:05d}",
        "online": online,
        "emulated": False,
        "status_code": 1 if conflict else 0,
        "device_id": str(100 + n),
        "build": f"{1 + n % 4}.{n % 10:02d}",
        "packet_recv": n * 13 if online else 0,
        "packet_sent": n * 13 + n % 3,
        "device_addr": addr,
        "com_port": com_port,
    }


def main():
    controllers = []
    n = 0
    for com_port, size in PORT_SIZES:
        for addr in range(1, size + 1):
            n += 1
            controllers.append(controller(n, com_port, addr))
    for addr in range(1, VIRTUAL + 1):
        n += 1
        c = controller(n, 4, addr)
        c.update(unit_name=f"Virtual {addr:02d}", serial_number="", emulated=True,
                 online=addr % 2 == 1, status_code=0, build="virtual")
        controllers.append(c)
    for i in range(CUSTOM):
        n += 1
        c = controller(n, 4, VIRTUAL + 1 + i)
        c["Profile"] = f"profile{i:02d}.xlsx"
        # Half go to a custom serial port (codes 10 to 13), half to an address.
        port = 10 + i % 4 if i % 2 == 0 else IP_BASE + 1 + i
        c["custom"] = {"com_port": port, "device_addr": 1 + i}
        controllers.append(c)

    state = {
        "system": {"reset_time": "2024-06-01T06:00:00", "build": "GW-3.2.0"},
        "plant": {
            "plant_name": "Hotel Grand",
            "plant_password": "large",
            "plant_cat": "Hotel",
            "unit_name": "Main gateway",
            "plant_part_num": "NV-GW-000250",
            "plant_id": "9E8D7C6B5A49",
            "vendor_id": "NIVAR-EU",
        },
        "network": {
            "ip_addr": "192.168.10.2",
            "subnet_mask": "255.255.255.0",
            "gateway": "192.168.10.1",
            "dns": ["192.168.10.1", "1.1.1.1"],
            "dhcp_enabled": False,
            "wlan_bssid": "00:1A:2B:00:02:50",
        },
        "cloud": {
            "cloud_enabled": True,
            "use_default_broker": True,
            "custom_broker": "",
            "mqtt_send_haccp": True,
            "mqtt_send_all_reg": True,
            "mqtt_send_alive": True,
            "mqtt_send_first_connection": True,
        },
        "clock": {"offset_seconds": 0, "rtc_dst": 1, "time_zone": 120,
                  "sync_clock_with_cloud": True},
        "internet_status": 0,
        "modbus": {
            "tcp_enable": 1,
            "operation_mode": 0,
            "boot_delay": 120,
            "modbus_rtu": {"available_ports": [1, 2, 3], "port": 2, "baud_rate": 38400,
                           "parity": 1, "stop_bits": 10, "timeout": 300, "idle_time": 5},
            "modbus_tcp": {"port": 502, "conn_timeout": 300, "exception_on_timeout": 1},
        },
        "controllers": controllers,
        "restarts": 0,
    }
    assert len(controllers) == 250

    # One controller a line keeps the file readable and its diffs small.
    lines = json.dumps({k: v for k, v in state.items() if k != "controllers"},
                       ensure_ascii=False, indent=2).splitlines()
    body = ",\n".join("    " + json.dumps(c, ensure_ascii=False) for c in controllers)
    lines[-2] += ","
    lines[-1:] = ['  "controllers": [', body, "  ]", "}"]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "large.json")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rewrites a CAVLC H.264 Annex B stream with pic_order_cnt_type 0 into the same stream with
pic_order_cnt_type 1, keeping every picture order count: the SPS gets a cycle of one reference frame
2 apart (offset_for_ref_frame[0] = 2, the others 0), and each slice header, instead of
pic_order_cnt_lsb, carries delta_pic_order_cnt[0] = PicOrderCnt - expectedPicOrderCnt (ITU-T H.264
clauses 8.2.1.1 and 8.2.1.2). Decoders therefore show the same pictures in the same order.

Only progressive streams with one SPS and PPS, CAVLC slices (their data follows the header bit for
bit) and bottom_field_pic_order_in_frame_present_flag 0 are taken, as libx264 writes them with
cabac=0. Usage: to_poc_type1.py INPUT.h264 OUTPUT.h264
"""
import sys


class Bits:
    def __init__(self, data):
        self.bits = ''.join(f'{byte:08b}' for byte in data)
        self.pos = 0

    def u(self, n):
        value = int(self.bits[self.pos:self.pos + n] or '0', 2)
        self.pos += n
        return value

    def ue(self):
        zeros = 0
        while self.bits[self.pos] == '0':
            zeros += 1
            self.pos += 1
        self.pos += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        code = self.ue()
        return (code + 1) // 2 if code % 2 else -(code // 2)


def ue_bits(value):
    code = bin(value + 1)[2:]
    return '0' * (len(code) - 1) + code


def se_bits(value):
    return ue_bits(2 * value - 1 if value > 0 else -2 * value)


def u_bits(value, n):
    return format(value, f'0{n}b') if n else ''


def split_units(data):
    units, start, i = [], None, 0
    while i + 3 <= len(data):
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            if start is not None:
                units.append(data[start:i].rstrip(b'\0'))
            start = i = i + 3
        else:
            i += 1
    if start is not None:
        units.append(data[start:])
    return units


def to_rbsp(unit):
    out, zeros = bytearray(), 0
    for byte in unit:
        if zeros >= 2 and byte == 3:
            zeros = 0
            continue
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def to_unit(rbsp):
    out, zeros = bytearray(), 0
    for byte in rbsp:
        if zeros >= 2 and byte <= 3:
            out.append(3)
            zeros = 0
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def payload_bits(rbsp):
    """The RBSP's bits before rbsp_stop_one_bit."""
    bits = ''.join(f'{byte:08b}' for byte in rbsp)
    return bits[:bits.rindex('1')]


def finish(bits):
    bits += '1'
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def rewrite_sps(rbsp):
    reader = Bits(rbsp)
    reader.u(8)  # NAL unit header
    profile_idc = reader.u(8)
    if profile_idc in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135):
        sys.exit('only SPS without the high-profile block are taken')
    reader.u(16)
    reader.ue()  # seq_parameter_set_id
    log2_max_frame_num = reader.ue() + 4
    before = reader.pos
    if reader.ue() != 0:
        sys.exit('the input is not pic_order_cnt_type 0')
    log2_max_lsb = reader.ue() + 4
    after = reader.pos
    bits = payload_bits(rbsp)
    poc_type1 = ue_bits(1) + '0' + se_bits(0) + se_bits(0) + ue_bits(1) + se_bits(2)
    return finish(bits[:before] + poc_type1 + bits[after:]), log2_max_frame_num, log2_max_lsb


class Counter:
    """PicOrderCnt of type 0 and expectedPicOrderCnt of the new type 1 (progressive frames, no MMCO 5)."""

    def __init__(self, log2_max_frame_num, log2_max_lsb):
        self.max_frame_num = 1 << log2_max_frame_num
        self.max_lsb = 1 << log2_max_lsb
        self.prev_msb = self.prev_lsb = 0
        self.prev_frame_num = self.prev_offset = 0

    def poc(self, idr, ref, lsb):
        if idr:
            self.prev_msb = self.prev_lsb = 0
        if lsb < self.prev_lsb and self.prev_lsb - lsb >= self.max_lsb // 2:
            msb = self.prev_msb + self.max_lsb
        elif lsb > self.prev_lsb and lsb - self.prev_lsb > self.max_lsb // 2:
            msb = self.prev_msb - self.max_lsb
        else:
            msb = self.prev_msb
        if ref:
            self.prev_msb, self.prev_lsb = msb, lsb
        return msb + lsb

    def expected(self, idr, ref, frame_num):
        offset = 0 if idr else self.prev_offset + (self.max_frame_num if self.prev_frame_num > frame_num else 0)
        self.prev_offset, self.prev_frame_num = offset, frame_num
        absolute = offset + frame_num
        if not ref and absolute > 0:
            absolute -= 1
        return 2 * absolute


def rewrite_slice(rbsp, log2_max_frame_num, log2_max_lsb, counter):
    reader = Bits(rbsp)
    reader.u(1)
    ref = reader.u(2) != 0
    idr = reader.u(5) == 5
    reader.ue()  # first_mb_in_slice
    reader.ue()  # slice_type
    reader.ue()  # pic_parameter_set_id
    frame_num = reader.u(log2_max_frame_num)
    if idr:
        reader.ue()  # idr_pic_id
    before = reader.pos
    lsb = reader.u(log2_max_lsb)
    after = reader.pos
    delta = counter.poc(idr, ref, lsb) - counter.expected(idr, ref, frame_num)
    bits = payload_bits(rbsp)
    return finish(bits[:before] + se_bits(delta) + bits[after:])


def main():
    data = open(sys.argv[1], 'rb').read()
    out = bytearray()
    geometry = None
    counter = None
    for unit in split_units(data):
        kind = unit[0] & 0x1F
        if kind == 7:
            rbsp, log2_max_frame_num, log2_max_lsb = rewrite_sps(to_rbsp(unit))
            geometry = (log2_max_frame_num, log2_max_lsb)
            counter = counter or Counter(*geometry)
            unit = to_unit(rbsp)
        elif kind == 8 and Bits(to_rbsp(unit)).bits[8:].find('1') < 0:
            sys.exit('empty PPS')
        elif kind in (1, 5):
            unit = to_unit(rewrite_slice(to_rbsp(unit), *geometry, counter))
        out += b'\0\0\0\1' + unit
    open(sys.argv[2], 'wb').write(bytes(out))


if __name__ == '__main__':
    main()

/* SPDX-License-Identifier: MIT */
/* The harness's image: the boot sector at 0x7C00, where the BIOS runs it,
   then the rest of the code and data, which the boot sector reads from the
   disk to 0x7E00 (below 512 KiB: real mode reaches no further); the
   zeroed data and the stack from 1 MiB on.  The static constructors (the
   compiler runtime's reading of the CPU's features) run first, in
   harness_main. */
ENTRY(boot_sector)
SECTIONS
{
  . = 0x7C00;
  .boot : { KEEP(*(.boot)) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data .data.*) *(.got) *(.got.plt) *(.igot.plt)
    . = ALIGN(8);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    __init_array_end = .;
  }
  . = ALIGN(512);
  image_end = .;
  image_sectors = (image_end - 0x7C00) / 512;
  . = 0x100000;
  .bss (NOLOAD) : {
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : { . = ALIGN(4096); . += 0x10000; stack_top = .; }
  ASSERT(image_end <= 0x80000, "the image must end below 512 KiB")
  /DISCARD/ : { *(.eh_frame) *(.eh_frame_hdr) *(.comment) *(.note.*) }
}

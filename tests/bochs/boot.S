/* SPDX-License-Identifier: MIT */
/* The harness's start, from the BIOS to 64-bit code, with no operating
   system: the boot sector (the disk's first sector, which the BIOS runs at
   0x7C00 in real mode) reads the rest of the image to 0x7E00, maps the
   first GiB one to one, enables long mode and jumps to start64, which
   enables SSE and enters harness_main (harness.cpp) on a stack of its own.
   Nothing here takes an interrupt: they stay disabled throughout.  The
   processor's exceptions go to the stubs at the end (exception_stubs,
   which machine.cpp installs), which report them on the serial port.  Output before harness_main, on a
   failed disk read, goes straight to COM1 too. */

#define COM1 0x3F8
#define PML4 0x1000 /* then the PDPT at 0x2000 and the page directory at 0x3000 */
#define SECTORS_PER_READ 64

        .section .boot, "ax"
        .code16
        .globl boot_sector
boot_sector:
        cli
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        movw $0x7C00, %sp
        ljmp $0, $1f
1:      movb %dl, boot_drive

        /* Sectors 1 .. image_sectors - 1 to 0x7E00, SECTORS_PER_READ at a
           time (int 13h, function 42h: reads by LBA). */
        movw $image_sectors - 1, %bx
read_more:
        movw $SECTORS_PER_READ, %cx
        cmpw %cx, %bx
        jae 2f
        movw %bx, %cx
2:      movw %cx, dap_count
        movw $dap, %si
        movb boot_drive, %dl
        movb $0x42, %ah
        int $0x13
        jc disk_failed
        movw dap_count, %cx
        addw %cx, dap_lba
        shlw $5, %cx /* sectors to paragraphs */
        addw %cx, dap_segment
        subw dap_count, %bx
        jnz read_more

        /* A20 through the system control port. */
        inb $0x92, %al
        orb $2, %al
        andb $0xFE, %al
        outb %al, $0x92

        /* The first GiB mapped one to one with 2 MiB pages. */
        movw $PML4, %di
        movw $3 * 1024, %cx
        xorl %eax, %eax
        cld
        rep stosl
        movl $0x2003, PML4
        movl $0x3003, PML4 + 0x1000
        movw $0x3000, %di
        movl $0x83, %eax /* present, writable, 2 MiB */
3:      movl %eax, (%di)
        addl $0x200000, %eax
        addw $8, %di
        cmpw $0x4000, %di
        jb 3b

        /* Long mode straight from real mode: PAE, EFER.LME, then protection
           and paging in one write to CR0. */
        lgdtl gdt_pointer
        movl $PML4, %eax
        movl %eax, %cr3
        movl %cr4, %eax
        orl $0x20, %eax
        movl %eax, %cr4
        movl $0xC0000080, %ecx
        rdmsr
        orl $0x100, %eax
        wrmsr
        movl %cr0, %eax
        orl $0x80000001, %eax
        movl %eax, %cr0
        ljmpl $0x08, $long_mode

disk_failed:
        movw $disk_message, %si
4:      lodsb
        testb %al, %al
        jz 5f
        movw $COM1, %dx
        outb %al, %dx
        jmp 4b
5:      hlt
        jmp 5b

        .code64
long_mode:
        movw $0x10, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        xorw %ax, %ax
        movw %ax, %fs
        movw %ax, %gs
        jmp start64

        .balign 8
gdt:
        .quad 0
        .quad 0x00AF9A000000FFFF /* 0x08: 64-bit code */
        .quad 0x00CF92000000FFFF /* 0x10: data */
gdt_end:
gdt_pointer:
        .word gdt_end - gdt - 1
        .long gdt
dap:
        .byte 16, 0
dap_count:
        .word 0
        .word 0 /* offset */
dap_segment:
        .word 0x07E0
dap_lba:
        .quad 1
boot_drive:
        .byte 0
disk_message:
        .asciz "boot: the disk read failed\n"
        .org 510
        .byte 0x55, 0xAA

        .text
        .globl start64
start64:
        /* SSE: no emulation, monitor the coprocessor, native x87 errors;
           FXSAVE and SSE exceptions known to the system. */
        movq %cr0, %rax
        andq $~0x4, %rax
        orq $0x22, %rax
        movq %rax, %cr0
        movq %cr4, %rax
        orq $0x600, %rax
        movq %rax, %cr4
        /* A clean .bss (image.ld aligns both ends to 16 bytes), and the
           stack. */
        leaq __bss_start(%rip), %rdi
        leaq __bss_end(%rip), %rcx
        subq %rdi, %rcx
        shrq $3, %rcx
        xorl %eax, %eax
        rep stosq
        leaq stack_top(%rip), %rsp
        call harness_main
6:      hlt
        jmp 6b

/* One stub per exception vector 0-31: each pushes a zero where the
   processor pushes no error code, then its vector, and goes to
   on_exception(vector, error code, rip), which reports it and stops. */
        .macro exception_stub vector
        .balign 16
        .if (\vector == 8) || (\vector >= 10 && \vector <= 14) || (\vector == 17) || (\vector == 21) || (\vector == 29) || (\vector == 30)
        .else
        pushq $0
        .endif
        pushq $\vector
        jmp exception_common
        .endm

        .balign 16
        .globl exception_stubs
exception_stubs:
        .irp v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
        exception_stub \v
        .endr

exception_common:
        popq %rdi       /* the vector */
        popq %rsi       /* the error code */
        movq (%rsp), %rdx /* the faulting instruction */
        andq $~0xF, %rsp
        call on_exception
7:      hlt
        jmp 7b

        .section .note.GNU-stack, "", @progbits

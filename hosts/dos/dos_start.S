// The entry of a DOS program of this build: tiny model, CS = DS = ES = SS =
// the PSP, code from offset 100h (the MZ header says so). Up to the CPU
// test only 8086 instructions run; from there on the compiled code's 32-bit
// operations do.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        // An 8086 keeps flags bits 12 to 15 set, a 286 in real mode keeps
        // them clear; a 386 lets them change.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lold_cpu
        or      $0xF000, %cx
        push    %cx
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        jz      .Lold_cpu

        // Compiled code addresses its locals through ESP and EBP.
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        // The BSS is zero; the free stack below SP holds a pattern, so that
        // a test can see how deep the stack went.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)
        movl    %esp, %ecx
        subl    $64, %ecx
        subl    %edi, %ecx
        movb    $0xA5, %al
        rep stosb %al, %es:(%edi)
        // The constructors of globals, first to last.
        movl    $__init_array_start, %esi
.Lnext_constructor:
        cmpl    $__init_array_end, %esi
        jae     .Lrun
        calll   *(%esi)
        addl    $4, %esi
        jmp     .Lnext_constructor
.Lrun:
        calll   DosMain
        movw    $0x4CC8, %ax
        int     $0x21

.Lold_cpu:
        mov     $.Lold_cpu_text, %si
.Lput:
        lodsb
        or      %al, %al
        jz      .Lrefuse
        mov     $0x0E, %ah
        xor     %bx, %bx
        int     $0x10
        jmp     .Lput
.Lrefuse:
        mov     $0x4CC8, %ax
        int     $0x21

.Lold_cpu_text:
        .asciz  "This program needs an 80386 or later processor.\r\n"

// uint16_t DosExec(const char* program, const void* parameter_block):
// DOS 4B00h. DOS 2 returns with every register changed, SS and SP
// included, so they wait in the code segment (which is also the data
// segment here).
        .text
        .globl  DosExec
DosExec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    24(%esp), %edx
        movl    28(%esp), %ebx
        movw    %ss, %cs:.Lexec_ss
        movl    %esp, %cs:.Lexec_esp
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:.Lexec_ss, %ss
        movl    %cs:.Lexec_esp, %esp
        sti
        popw    %es
        popw    %ds
        jc      .Lexec_failed
        xorl    %eax, %eax
        jmp     .Lexec_done
.Lexec_failed:
        movzwl  %ax, %eax
.Lexec_done:
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

.Lexec_ss:
        .word   0
.Lexec_esp:
        .long   0

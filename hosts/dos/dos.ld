/* A DOS program of this build: an MZ header made here, then one image
   loaded at PSP:0100h that holds code, constants and data; the BSS and the
   stack follow it in the same 64 KiB segment. The header asks for exactly
   that segment (minimum = maximum allocation), so that the rest of memory
   stays free for the child programs. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest stack of a run: the 16384-byte block buffer of the extraction
   or the check sums, and what calls under it. */
STACK_BYTES = 20480;
STACK_TOP = 0xFFFC;

SECTIONS
{
  .mz 0 : AT(0)
  {
    SHORT(0x5A4D)                                /* "MZ" */
    SHORT(FILE_BYTES % 512)                      /* bytes in the last page */
    SHORT((FILE_BYTES + 511) / 512)              /* pages of 512 bytes */
    SHORT(0)                                     /* no relocations */
    SHORT(HEADER_BYTES / 16)                     /* header paragraphs */
    SHORT(ALLOC_PARAGRAPHS)                      /* minimum allocation */
    SHORT(ALLOC_PARAGRAPHS)                      /* maximum allocation */
    SHORT(0xFFF0)                                /* SS: the PSP's segment */
    SHORT(STACK_TOP)                             /* SP */
    SHORT(0)                                     /* checksum */
    SHORT(_start)                                /* IP */
    SHORT(0xFFF0)                                /* CS: the PSP's segment */
    SHORT(0x1C)                                  /* relocation table */
    SHORT(0)                                     /* overlay */
    LONG(0)
  }
  HEADER_BYTES = SIZEOF(.mz);

  .image 0x100 : AT(HEADER_BYTES)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  IMAGE_END = .;
  FILE_BYTES = HEADER_BYTES + IMAGE_END - 0x100;
  /* The PSP, the image and what follows it, up to the end of the segment. */
  ALLOC_PARAGRAPHS = 0x1000 - 0x10 - (IMAGE_END - 0x100 + 15) / 16;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) *(.symtab) }
}

ASSERT(HEADER_BYTES == 32, "the MZ header is 32 bytes")
ASSERT(_start == 0x100, "the entry opens the image")
/* Nothing faults past 64 KiB in real mode: data, BSS and stack must end
   inside the segment, or the stack silently overwrites the data. */
ASSERT(__bss_end + STACK_BYTES <= STACK_TOP, "data, BSS and stack do not fit in 64 KiB")

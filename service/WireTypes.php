<?php
// Strict reading of the request parts the contract types as xsd:long. SoapServer on its own turns
// "12345.9" or "1.2345e4" into numbers; here only an optionally signed run of digits within 64 bits passes.

declare(strict_types=1);

final class WireTypes
{
    private const INT64_MAX = '9223372036854775807';
    private const INT64_MIN_MAGNITUDE = '9223372036854775808';

    // The typemap entry SoapServer calls with the XML of every xsd:long part.
    public static function typemap(): array
    {
        return [[
            'type_ns' => 'http://www.w3.org/2001/XMLSchema',
            'type_name' => 'long',
            'from_xml' => [self::class, 'longFromXml'],
        ]];
    }

    public static function longFromXml(string $xml): int
    {
        $name = preg_match('/^<(?:[A-Za-z_][\w.\-]*:)?([A-Za-z_][\w.\-]*)/', $xml, $m) === 1 ? $m[1] : 'a part';
        // xsd:long collapses surrounding white space; nothing else may stand beside the digits.
        if (preg_match('#^<[^>]*>\s*([+-]?)([0-9]+)\s*</[^>]*>$#', $xml, $m) !== 1
            || !self::fitsIn64Bits($m[1] === '-', $m[2])) {
            throw new SoapFault('Client', "$name is not an xsd:long integer");
        }
        return (int)($m[1] . $m[2]);
    }

    private static function fitsIn64Bits(bool $negative, string $digits): bool
    {
        $digits = ltrim($digits, '0');
        $limit = $negative ? self::INT64_MIN_MAGNITUDE : self::INT64_MAX;
        return strlen($digits) < strlen($limit) || (strlen($digits) === strlen($limit) && strcmp($digits, $limit) <= 0);
    }
}
